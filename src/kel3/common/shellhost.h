// KelShellHost: what a window asks of the application that holds it, handed
// in when the window is made as a drawing is handed its GDrawContext; the
// application is the one, a test may hand a stand-in. It is the window's
// context too, its way to the model. It names nothing of the layers above
// this one: what it hands out of those is a QWidget the owner casts.
#pragma once

#include <cstdint>
#include <string>

#include "kel3/common/windowcontext.h"

class AbstractKelBasicFilter;
class KelCommandRegistry;
class KelRecentFileList;
class KelSelection;
class KelUIdent;
class QFont;
class QPoint;
class QString;
class QWidget;
struct KelViewKey;

class KelShellHost : public KelWindowContext {
public:
    // Operations of showView; their names are written to the log.
    enum ShowOp { NONE = 0, SHOW = 1, HIDE = 2, TOOGLE = 3, OPEN = 4, CLOSE = 5 };
    // The parts of the main window's status bar.
    enum StatusPane { MESSAGE_PANE, POSITION_PANE };

    virtual ~KelShellHost() = default;

    virtual void setStatusText(StatusPane pane, const QString& text) = 0;
    virtual const QFont& getFont() const = 0;
    virtual KelCommandRegistry& commands() = 0;
    virtual KelRecentFileList& recentFiles() = 0;
    // The main window (null before it is made); owner of dialogs and menus.
    virtual QWidget* mainWindow() const = 0;
    virtual void updateTitle() = 0;
    virtual const std::string& getHelpFile() const = 0;
    // The database tree's popup menu for the selection, with its class
    // items or without, run by the tree bar of the main window given.
    virtual void showObjectMenu(QWidget* owner, const KelSelection& selection, const QPoint& at,
                                bool classItems) = 0;

    // Views.
    virtual QWidget* showView(const std::string& type, int id, int* outId, bool show, bool toogle,
                              int op) = 0;
    virtual void savePlacement(const KelViewKey& key, QWidget* window) = 0;
    // The active window when it is a timeline window, else null.
    virtual QWidget* getActiveTimelineWindow() const = 0;
    // The modeless Find dialog the host ends at File > Open (null: none).
    virtual void setFindDialog(QWidget* dialog) = 0;

    // Files.
    virtual int openDatabase(const std::string& path, std::uint32_t ignored, int* dbid0,
                             bool unload, bool newView) = 0;
    virtual void OpenDocumentFile(const std::wstring& path) = 0;
    virtual void OnFileClose() = 0;
    // False when the main window must stay open.
    virtual bool trySaveModifiedDatabases() = 0;

    // Commands on objects.
    virtual bool editObject(const KelUIdent& id, const KelUIdent& parent) = 0;
    virtual bool deleteEvent(const KelUIdent& evid, const KelUIdent& pevid) = 0;
    virtual void displayLocation(const KelUIdent& id) = 0;
    virtual void displayHtmlObject(const KelUIdent& id,
                                   AbstractKelBasicFilter* filter = nullptr) = 0;
    virtual void OnEventDelete() = 0;

protected:
    KelShellHost() = default;
    KelShellHost(const KelShellHost&) = default;
    KelShellHost& operator=(const KelShellHost&) = default;
};
