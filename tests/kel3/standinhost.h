// A stand-in for the application that a window is made with: it keeps what
// the window asks of it and does nothing else. Its model, view caches,
// property definitions, display context, messenger, dialogs, dictionaries
// and languages are the process's own, which the tests set up.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QPoint>
#include <QString>

#include "kel/model/guictx.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kapp.h"
#include "kel/model/kident.h"
#include "kel/model/ovcache.h"
#include "kel/model/propmgr.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/profile.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/shellhost.h"
#include "qycore/messenger.h"

// The process's own model, view caches, property definitions, display
// context, messenger, dialogs, dictionaries and languages, which the tests
// set up, as a window's context.
template <class Base>
class ProcessContext : public Base {
public:
    KelApplication& model() const override { return *KelApplication::instance(0); }
    KelOVCacheRepository& viewCaches() const override { return *KelOVCacheRepository::instance(); }
    KelPropertyManager& properties() const override { return *KelPropertyManager::instance(); }
    KelGuiContext& display() const override { return *KelGuiContext::instance(); }
    KelMessenger& messenger() const override { return *KelMessenger::instance(); }
    KelShellServices& dialogs() const override { return *KelShellServices::instance(); }
    KelDictionaryRepository& dictionaries() const override {
        return *KelDictionaryRepository::getInstance();
    }
    KelLanguageRegistry& languages() const override { return *KelLanguageRegistry::getInstance(); }
};

using StandInContext = ProcessContext<KelWindowContext>;

// The context of a window a test makes without a host.
inline const KelWindowContext& standInContext() {
    static const StandInContext context;
    return context;
}

class StandInHost : public ProcessContext<KelShellHost> {
public:
    struct Menu {
        QWidget* owner;
        KelSelection selection;
        QPoint at;
        bool classItems;
    };
    struct Show {
        std::string type;
        int id;
        int op;
    };

    void setStatusText(StatusPane pane, const QString& text) override {
        status.emplace_back(pane, text);
    }
    const QFont& getFont() const override { return font; }
    KelCommandRegistry& commands() override { return registry; }
    KelRecentFileList& recentFiles() override { return recent; }
    QWidget* mainWindow() const override { return nullptr; }
    void updateTitle() override { ++titles; }
    const std::string& getHelpFile() const override { return helpFile; }
    void showObjectMenu(QWidget* owner, const KelSelection& selection, const QPoint& at,
                        bool classItems) override {
        menus.push_back({owner, selection, at, classItems});
    }
    QWidget* showView(const std::string& type, int id, int*, bool, bool, int op) override {
        shows.push_back({type, id, op});
        return nullptr;
    }
    void savePlacement(const KelViewKey&, QWidget*) override {}
    QWidget* getActiveTimelineWindow() const override { return nullptr; }
    void setFindDialog(QWidget*) override {}
    int openDatabase(const std::string& path, std::uint32_t, int*, bool, bool) override {
        opened.push_back(path);
        return 0;
    }
    void OpenDocumentFile(const std::wstring&) override {}
    void OnFileClose() override {}
    bool trySaveModifiedDatabases() override { return true; }
    bool editObject(const KelUIdent&, const KelUIdent&) override { return false; }
    bool deleteEvent(const KelUIdent&, const KelUIdent&) override { return false; }
    void displayLocation(const KelUIdent&) override {}
    void displayHtmlObject(const KelUIdent&, AbstractKelBasicFilter*) override {}
    void OnEventDelete() override {}

    std::vector<std::pair<StatusPane, QString>> status;
    std::vector<Menu> menus;
    std::vector<Show> shows;
    std::vector<std::string> opened;
    int titles = 0;

private:
    QFont font;
    QObject owner;
    KelCommandRegistry registry{&owner};
    KelRecentFileList recent{6};
    std::string helpFile;
};
