#include "kel/model/workspace.h"

#include "qycore/qyio.h"

void KelWorkspace::dump(QyOstream& out) const {
    if (!out.isEnabled()) return;
    out << "path=\"" << path << "\",modified=" << modified << endl;
}
