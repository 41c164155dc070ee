#!/usr/bin/env python3
"""Our exports drawn by the game engines our users load Tiled maps with
(Phaser 3, Phaser 4, melonJS; npm packages at the versions package-lock.json
pins), in headless chromium, from nothing but the files `export` wrote and
the lines of the README: each picture read back from the engine's canvas and
compared pixel for pixel with `render` of the same map, each engine
drawing on the editor's background colour.

usage: engines_test.py MAPTOOL TILESET SAMPLE_MAP README NODE_MODULES
  NODE_MODULES: the folder the engines were installed into (install_engines
  of scripts/packages.sh, which scripts/test.sh runs).
Prints one line per case and engine with the pixels compared and differing;
exits 1 if any differ or an engine fails.
"""
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

TOOL, TILESET, SAMPLE_MAP, README, NODE_MODULES = (os.path.abspath(argument) for argument in sys.argv[1:6])
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "maptool"))
from headless_chromium import chromium_command  # noqa: E402
COLUMNS, ROWS, TILE_COUNT = 33, 24, 256
CELLS = COLUMNS * ROWS
WIDTH, HEIGHT = COLUMNS * 24, ROWS * 24
EDITOR_BACKGROUND_RGB = bytes((100, 100, 255))  # what render draws where no tile pixel is
ENGINE_WAIT_SECONDS = 120  # a guard against an engine that never draws, not a speed target

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL:", message)
    return ok


# ---- The README's lines ------------------------------------------------------------
def readme_lines(marker):
    """The code block that follows the line `<!-- MARKER -->` in the README."""
    text = open(README, encoding="utf-8").read()
    found = re.search(r"<!-- " + re.escape(marker) + r" -->\n+```[a-z]*\n(.*?)```", text, re.S)
    if not found:
        sys.exit(f"the README has no code block after <!-- {marker} -->")
    return found.group(1)


PHASER_LINES = readme_lines("phaser lines")
MELONJS_LINES = readme_lines("melonjs lines")
# Phaser 4's GPU tile layer: the same lines with each layer made by createLayer's `gpu` argument.
PHASER_GPU_LINES = PHASER_LINES.replace(", tileset);", ", tileset, 0, 0, true);")
MELONJS_JSON_LINES = MELONJS_LINES.replace('"level.tmx"', '"level.tmj"')
check(PHASER_GPU_LINES != PHASER_LINES, "the Phaser lines make no layer with createLayer(NAME, tileset)")
check(MELONJS_JSON_LINES != MELONJS_LINES, 'the melonJS lines load no "level.tmx"')

# ---- The engines -------------------------------------------------------------------------
PHASER = """<script src="/node_modules/{package}/dist/phaser.js"></script>
<script>
{lines}
new Phaser.Game({{
    type: Phaser.{renderer}, width: MAP_WIDTH, height: MAP_HEIGHT, parent: "screen", backgroundColor: EDITOR_BACKGROUND,
    banner: false, audio: {{ noAudio: true }}, render: {{ preserveDrawingBuffer: true }},
    scene: {{
        preload,
        create: function () {{
            if (this.game.renderer.type !== Phaser.{renderer}) throw new Error("the renderer is " + this.game.renderer.type);
            create.call(this);
            afterFrames(FRAMES_BEFORE_CAPTURE, () => capture(this.game.canvas));
        }},
    }},
}});
</script>"""

# melonJS's canvas renderer draws each tile one pixel larger to hide seams
# between tiles when a map is scaled; at 1:1 that would show the next tile's
# edge, so the test page turns it off, as the README says to.
MELONJS = """<script type="module">
import * as me from "/node_modules/melonjs/build/index.js";
const app = new me.Application(MAP_WIDTH, MAP_HEIGHT, {{
    parent: "screen", renderer: me.video.{renderer}, scale: 1, textureSeamFix: false,
    consoleHeader: false,
}});
await app.init();
app.renderer.backgroundColor.parseCSS(EDITOR_BACKGROUND);
if (app.renderer.type !== "{renderer}") throw new Error("the renderer is " + app.renderer.type);
{lines}
afterFrames(FRAMES_BEFORE_CAPTURE, () => capture(app.renderer.getCanvas()));
</script>"""

ENGINES = [
    ("phaser3-canvas", PHASER.format(package="phaser3", renderer="CANVAS", lines=PHASER_LINES)),
    ("phaser3-webgl", PHASER.format(package="phaser3", renderer="WEBGL", lines=PHASER_LINES)),
    ("phaser4-canvas", PHASER.format(package="phaser4", renderer="CANVAS", lines=PHASER_LINES)),
    ("phaser4-webgl", PHASER.format(package="phaser4", renderer="WEBGL", lines=PHASER_LINES)),
    ("phaser4-gpu-layer", PHASER.format(package="phaser4", renderer="WEBGL", lines=PHASER_GPU_LINES)),
    ("melonjs-canvas-tmx", MELONJS.format(renderer="CANVAS", lines=MELONJS_LINES)),
    ("melonjs-canvas-json", MELONJS.format(renderer="CANVAS", lines=MELONJS_JSON_LINES)),
]
ONLY = os.environ.get("ENGINES_ONLY")  # a developer's filter: engine names containing it


# ---- The maps and tilesets ---------------------------------------------------------------
def map_bytes(tile, light):
    """A map file whose cell i holds tile(i) and light(i)."""
    return bytes(value for i in range(CELLS) for value in (tile(i), light(i)))


def convert(arguments):
    subprocess.run(["convert", *arguments], check=True)


def shipped(folder):
    shutil.copy(TILESET, os.path.join(folder, "tiles.bmp"))


def short_tileset(folder):
    """The shipped tileset's first 9 rows: tiles 189 to 255 lie past its end."""
    convert([TILESET, "-crop", "504x216+0+0", "+repage", "BMP3:" + os.path.join(folder, "tiles.bmp")])


def tile_zero_drawn(folder):
    """The shipped tileset with one pixel drawn in tile 0."""
    convert([TILESET, "-fill", "#0a141e", "-draw", "point 7,9", "BMP3:" + os.path.join(folder, "tiles.bmp")])


EVERY_INDEX = map_bytes(lambda i: i % TILE_COUNT, lambda i: TILE_COUNT - 1 - i % TILE_COUNT)
CASES = [
    ("sample-map", open(SAMPLE_MAP, "rb").read(), shipped),
    ("every-index", EVERY_INDEX, shipped),
    ("light-only", map_bytes(lambda i: 0, lambda i: 210 + i % 46), shipped),
    ("empty", bytes(2 * CELLS), shipped),
    ("short-tileset", EVERY_INDEX, short_tileset),
    ("tile-zero-drawn", map_bytes(lambda i: i % 3, lambda i: 0), tile_zero_drawn),
]


def run_tool(arguments):
    done = subprocess.run([TOOL, *arguments], capture_output=True, text=True)
    check(done.returncode == 0, f"mosaicforge-map {' '.join(arguments)}: exit {done.returncode}, {done.stderr!r}")
    return done


def rgba_of(png):
    """A PNG's pixels as RGBA bytes."""
    return subprocess.run(["convert", png, "-depth", "8", "RGBA:-"], check=True, capture_output=True).stdout


def differing_pixels(ours, theirs):
    """Pixels that differ, and the first few as words."""
    count, shown = 0, []
    for at in range(0, len(ours), 4):
        a, b = ours[at:at + 4], theirs[at:at + 4]
        if a != b:
            count += 1
            if len(shown) < 3:
                x, y = at // 4 % WIDTH, at // 4 // WIDTH
                shown.append(f"({x}, {y}): render {tuple(a)}, engine {tuple(b)}")
    return count, shown


# ---- The browser ---------------------------------------------------------------------------
class Server(http.server.SimpleHTTPRequestHandler):
    """Serves the work folder (and the engines at /node_modules/); takes the pages' posts."""
    posted = None  # (path, body) of the last post
    arrived = threading.Event()

    def translate_path(self, path):
        if path.startswith("/node_modules/"):
            return os.path.join(NODE_MODULES, path[len("/node_modules/"):].split("?")[0])
        return super().translate_path(path)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        self.send_response(204)
        self.end_headers()
        Server.posted = (self.path, body)
        Server.arrived.set()

    def log_message(self, *arguments):
        pass


def draw_in_browser(work, url):
    """Opens `url` in headless chromium until its page posts; the post (path, body), or None."""
    Server.posted = None
    Server.arrived.clear()
    profile = tempfile.mkdtemp(dir=work, prefix="profile-")
    # WebGL without a GPU: chromium's software renderer, SwiftShader, which it asks to be enabled.
    command = chromium_command(profile, "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                               "--window-size=1000,800", "--remote-debugging-port=0", url)
    browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    Server.arrived.wait(ENGINE_WAIT_SECONDS)
    browser.terminate()
    _, errors = browser.communicate()
    if Server.posted is None:
        print(errors[-2000:])
    return Server.posted


def main():
    for program in ("chromium", "convert"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is missing (scripts/packages.sh lists its package)")
    if not os.path.isdir(os.path.join(NODE_MODULES, "phaser3")):
        sys.exit(f"the engines are not installed in {NODE_MODULES}: run scripts/test.sh (install_engines)")
    page = open(os.path.join(HERE, "engine_page.html"), encoding="utf-8").read()
    work = tempfile.mkdtemp(prefix="mosaicforge-engines-")
    os.chdir(work)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    try:
        for case, map_file, make_tileset in CASES:
            folder = os.path.join(work, case)
            os.mkdir(folder)
            make_tileset(folder)
            with open(os.path.join(folder, "mosaic.dat"), "wb") as out:
                out.write(map_file)
            for name in ("level.tmx", "level.tmj"):
                run_tool(["export", os.path.join(folder, "mosaic.dat"), os.path.join(folder, name)])
            render = os.path.join(work, case + "-render.png")
            run_tool(["render", os.path.join(folder, "mosaic.dat"), render])
            # The engines see the export's files alone.
            os.remove(os.path.join(folder, "mosaic.dat"))
            os.remove(os.path.join(folder, "tiles.bmp"))
            ours = rgba_of(render)
            drawn = sum(1 for at in range(0, len(ours), 4) if ours[at:at + 3] != EDITOR_BACKGROUND_RGB)
            for engine, setup in ENGINES:
                if ONLY and ONLY not in engine:
                    continue
                with open(os.path.join(folder, engine + ".html"), "w", encoding="utf-8") as out:
                    out.write(page.replace("ENGINE", setup))
                posted = draw_in_browser(work, f"http://127.0.0.1:{port}/{case}/{engine}.html")
                name = f"{case} in {engine}"
                if not check(posted is not None, f"{name}: the page posted nothing"):
                    continue
                path, body = posted
                if not check(path == f"/result?width={WIDTH}&height={HEIGHT}",
                             f"{name}: {path} {body[:500].decode('utf-8', 'replace')!r}"):
                    continue
                differing, shown = differing_pixels(ours, body)
                print(f"{name}: {WIDTH * HEIGHT} pixels compared ({drawn} of tiles), {differing} differ")
                check(differing == 0, f"{name}: {differing} pixels differ from render's: {'; '.join(shown)}")
    finally:
        server.shutdown()
    if failures:
        print(f"{len(failures)} failed; the work folder {work} is kept")
        sys.exit(1)
    shutil.rmtree(work)


main()
