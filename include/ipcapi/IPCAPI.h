#ifndef IPCAPI_IPCAPI_H
#define IPCAPI_IPCAPI_H

#include "IPCCallbacks.h"
#include "IPCDispatch.h"
#include "IPCStudentAPI.h"
#include "IPCTeacherAPI.h"
#include "IPCTransport.h"
#include "IPCTypes.h"

#endif
