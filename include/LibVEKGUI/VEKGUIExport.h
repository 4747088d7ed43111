#ifndef LIBVEKGUI_VEKGUIEXPORT_H
#define LIBVEKGUI_VEKGUIEXPORT_H

// libVEKGUI.so is built with hidden visibility; only the exported classes carry this mark.
#define VEKGUI_EXPORT __attribute__((visibility("default")))

#endif
