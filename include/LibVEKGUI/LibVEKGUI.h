#ifndef LIBVEKGUI_LIBVEKGUI_H
#define LIBVEKGUI_LIBVEKGUI_H

#include "CAboutDlg.h"
#include "CAddApplicationWindow.h"
#include "CChangeIconDlg.h"
#include "CClassroomWindow.h"
#include "CMessageBox.h"
#include "CSearchProgramBase.h"
#include "CSearchProgramForAdminTool.h"
#include "CSearchProgramForShellController.h"
#include "CShellSettingCtrl.h"
#include "CShellSettingCtrlForShellController.h"
#include "CShellSettingForAdminTool.h"
#include "CUtility.h"
#include "CVEKWindowBase.h"

#endif
