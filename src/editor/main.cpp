// Program entry: hands control to the editor through the library's wrapper.
#include <allegro.h>

#include "editor.h"

int main()
{
    return run_editor();
}
END_OF_MAIN()
