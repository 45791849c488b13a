/*
 * Asks for a file name, derives a numeric image format from its extension, then paints the scene
 * and saves it. A cancelled dialog or an extension without a format returns before the scene is
 * painted or saved.
 */
#include "kel3/common/viewpicture.h"

#include <QFileInfo>

#include "kel/draw/gscene.h"
#include "kel3/common/busycursor.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/uitrace.h"
#include "kel3/common/windowcontext.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"

void saveViewAsPicture(const KelWindowContext& context, GScene& scene) {
    QyTraceScope trace("saveViewAsPicture", __FILE__, __LINE__, QyLevel::DEBUG);
    logAction("SAVE VIEW AS PICTURE FILE");
    const QString path = context.dialogs().saveFileName(
        nullptr, QString(), QStringLiteral("png"),
        QStringLiteral("Picture Files (JPEG;GIF;PNG)|*.jpg;*.jpeg;*.gif;*.png|JPEG "
                       "(*.JPG;*.JPEG)|*.jpg;*.jpeg|GIF (*.GIF)|*.gif|PNG (*.PNG)|*.png|All "
                       "Files (*.*)|*.*||"),
        KelShellServices::OVERWRITE_PROMPT);
    // An empty path counts as a cancelled dialog and ends the action without a message.
    if (path.isEmpty()) return;
    // Only the last suffix counts, in any case: "view.old.PNG" gives "png" and so format 3.
    const QString extension = QFileInfo(path).suffix().toLower();
    int format = 0;
    if (extension == QStringLiteral("gif"))
        format = 1;
    else if (extension == QStringLiteral("jpg") || extension == QStringLiteral("jpeg"))
        format = 2;
    else if (extension == QStringLiteral("png"))
        format = 3;
    else if (extension == QStringLiteral("bmp"))
        format = 0;
    else if (extension == QStringLiteral("tif") || extension == QStringLiteral("tiff"))
        format = 4;
    else {
        // "All Files" lets any name through: say why nothing was written.
        context.messenger().error("Cannot save the image \"" + path.toStdString() +
                                  "\": the name must end in .png, .jpg, .jpeg, .gif, "
                                  ".bmp, .tif or .tiff.");
        return;
    }
    // The object lives to the end of the function, so it spans both the painting and the saving.
    const KelBusyCursor busy;
    scene.paint();
    scene.saveImage(path.toStdString().c_str(), format);
}
