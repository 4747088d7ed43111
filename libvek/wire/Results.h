#ifndef LIBVEK_WIRE_RESULTS_H
#define LIBVEK_WIRE_RESULTS_H

// libvek's one error convention: the public IPCResult codes. What the data
// library's saves answer is turned into them here, and nowhere else.

#include <ipcapi/IPCTypes.h>
#include <vekdata/VEKDataProvider.h>

namespace IPCAPI {
namespace detail {

// A Save2File result as the API reports it.
inline int ResultOfSave(int saved)
{
    switch (saved) {
    case 0:
        return IPC_OK;
    case LibVEKData::CVEKDataProvider::SAVE_REFUSED:
        return IPC_ERR_ARGUMENT; // a policy whose file could not be loaded again
    case LibVEKData::CVEKDataProvider::SAVE_DENIED:
        return IPC_ERR_DENIED;
    case LibVEKData::CVEKDataProvider::SAVE_READ_ONLY:
        return IPC_ERR_READ_ONLY;
    case LibVEKData::CVEKDataProvider::SAVE_FULL:
        return IPC_ERR_FULL;
    default:
        return IPC_ERR_IO;
    }
}

} // namespace detail
} // namespace IPCAPI

#endif
