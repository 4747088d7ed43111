#ifndef VEKDATA_VEKEXPORT_H
#define VEKDATA_VEKEXPORT_H

// libvek.so is built with hidden visibility; only what carries this mark is exported.
#define VEK_EXPORT __attribute__((visibility("default")))

#endif
