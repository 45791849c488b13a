// What the window code reads of the model: the application model, its open
// databases, the current workspace and the display context. A window
// reaches them through the KelWindowContext it is handed.
#pragma once

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/workspace.h"
#include "kel3/common/windowcontext.h"
