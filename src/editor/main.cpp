// Program entry: hands control to the editor through the library's wrapper.
#include <allegro.h>

#include "editor.h"
#include "file_ops.h"

int main()
{
    open_closed_standard_descriptors();  // before the display or any file takes number 2
    return run_editor();
}
END_OF_MAIN()
