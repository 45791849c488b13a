// The HTML view: the pages the program writes for its objects, shown in a
// text browser with an address box, Back, Forward, Refresh and Stop. An
// object page is written again before it is shown, so it shows the model
// as it is; a link to a database file opens the database instead. Remote
// pages and pages with scripts go to the user's web browser. Its frame is
// the child frame of view type KelViewType::HTML.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "kel/html/htmllink.h"
#include "kel/html/htmlnav.h"
#include "kel/model/kapp.h"
#include "kel/model/kident.h"
#include "kel/model/ovcache.h"
#include "kel3/common/modelaccess.h"
#include "kel3/views/viewframe.h"

class KelWindowContext;
class AbstractKelBasicFilter;
class QAction;
class QComboBox;
class QTextBrowser;
class QToolBar;
class QUrl;

class KelHtmlDisplay : public QWidget, public KelHtmlNavigation {
public:
    KelHtmlDisplay(const KelWindowContext& context, QWidget* parent = nullptr,
                   KelShellHost* application = nullptr);
    ~KelHtmlDisplay() override;
    KelHtmlDisplay(const KelHtmlDisplay&) = delete;
    KelHtmlDisplay& operator=(const KelHtmlDisplay&) = delete;

    // A navigation the user asked for (address box, link, command).
    using KelHtmlNavigation::navigate;
    bool navigate(const std::string& url) override;
    // The page of the object, written afresh.
    void navigateToObject(const KelUIdent& identity);
    // Returns the previous filter, which the caller deletes.
    AbstractKelBasicFilter* setPageFilter(AbstractKelBasicFilter* filter);
    // Goes back to the address stored in the workspace.
    void initialUpdate();

    void OnBack();
    void OnForward();
    void OnRefresh();
    void OnStop();

    // The address of the page shown ("file:///..."), empty for none.
    const std::string& getLocation() const { return location; }
    int getHistoryIndex() const { return historyIndex; }
    QTextBrowser* getBrowser() const { return browser; }
    QComboBox* getAddressBox() const { return addressBox; }
    QToolBar* getToolBar() const { return toolBar; }

private:
    const KelWindowContext& context;
    // The application of the view's frame; null for a view made on its own.
    KelShellHost* application;
    // userInitiated: the user asked for this address (only such navigations
    // open databases or start the web browser).
    bool navigate(const std::string& url, bool userInitiated, bool step);
    // The part of the old browser's before-navigate handling: false when the
    // address is not to be loaded here.
    bool beforeNavigate(const std::string& url, bool userInitiated);
    void documentComplete(const std::string& url);
    void onLinkClicked(const QUrl& link);
    void updateButtons();
    KelViewKey getViewKey() const;

    bool updatingAddress = false;
    int historyMax = -1;
    int historyIndex = -1;
    bool stepping = false;
    AbstractKelBasicFilter* pageFilter = nullptr;
    std::string location;
    std::vector<std::string> history;
    // The top-level links every page of a database shares.
    KelHtmlLinkCache links{*context.model().getNotifier()};
    QToolBar* toolBar;
    QComboBox* addressBox;
    QTextBrowser* browser;
    QAction* backAction;
    QAction* forwardAction;
    QAction* stopAction;
};

// HTML view frame (KelViewType::HTML).
class KelHtmlClientFrm : public KelViewFrame {
public:
    KelHtmlClientFrm(KelShellHost& application, int number);
    KelHtmlDisplay* getDisplay() const { return view; }
    QString defaultTitle() const override { return QStringLiteral("Object Browser"); }
    void initialUpdate() override;

private:
    KelHtmlDisplay* view;
};
