<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="tiles" tilewidth="24" tileheight="24" tilecount="273" columns="21">
 <image source="tiles.bmp" trans="ff00ff" width="504" height="312"/>
</tileset>
