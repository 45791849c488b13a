/*
 * Shows local HTML pages in a QTextBrowser under a tool bar with an address box, and writes object
 * pages afresh just before they are shown. Addresses from links, the box, the history and the
 * stored view property meet in the three-argument navigate. It asks beforeNavigate whether the
 * address may be shown here, loads the file, and has documentComplete record the result. Databases
 * and web addresses leave the browser on that way. The stepping flag must be set before a history
 * step, so that documentComplete moves within the history instead of adding to it.
 */
#include "kel3/views/htmldisplay.h"

#include <fstream>
#include <iterator>

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "kel/html/htmlesc.h"
#include "kel/html/htmllink.h"
#include "kel/html/htmlmap.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/kind.h"
#include "kel/model/viewtype.h"
#include "kel3/common/commandids.h"
#include "kel3/common/kelicon.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellhost.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "noxcore/noxpath.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"

namespace {

// The style's own pixmap stands in where the icon theme has no entry of that name, so the button
// still gets a picture.
QIcon toolIcon(const char* theme, QStyle::StandardPixmap fallback, QWidget* widget) {
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(theme));
    return icon.isNull() ? widget->style()->standardIcon(fallback) : icon;
}

std::string schemeOf(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos) return std::string();
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// The local file of an address: a file URL or a plain absolute path; empty
// for anything else.
QString localFileOf(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme == "file") {
        std::string path = removeQuery(url);
        const std::size_t hash = path.find('#');
        if (hash != std::string::npos) path.erase(hash);
        return QString::fromStdString(fromFileUrl(path, '/'));
    }
    if (scheme.empty() && !url.empty() && url.front() == '/') return QString::fromStdString(url);
    return QString();
}

// An address without '#' and one that ends in '#' both give an empty string, and navigate then
// sets no fragment.
std::string fragmentOf(const std::string& url) {
    const std::size_t hash = url.find('#');
    return hash == std::string::npos ? std::string() : url.substr(hash + 1);
}

// A page that runs scripts needs a real web browser.
bool hasScript(const QString& path) {
    // The whole file is read into memory. A file that can't be opened yields an empty text instead
    // of an error, so callers test for existence first.
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return htmlHasScriptElement(text);
}

// The same text goes to the log, with a QyDateTime in front, and to the output stream without one.
void logUrl(const std::string& text) {
    *QYIO::log() << QyDateTime(false) << ": " << text << endl;
    *QYIO::out() << text << endl;
}

// Opens an address in the user's web browser.
void openOutside(KelApplication& model, const std::string& url) {
    // Without a navigation 1 in the model nothing happens, and the caller is not told.
    if (model.hasNavigation(1)) model.getNavigation(1)->navigate(url);
}

// Enter in the address box goes to the typed address; the box keeps what
// was typed as it was typed.
class AddressKeys : public QObject {
public:
    // The parent owns the filter, so it lives as long as the widget it is installed on.
    AddressKeys(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Key_Return is the main key and Key_Enter the one on the keypad. Returning true ends
            // the event here, so one press that reaches the box is not passed on to the edit to
            // navigate a second time.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                kelGuarded("Navigation", onEnter);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onEnter;
};

}  // namespace

KelHtmlDisplay::KelHtmlDisplay(const KelWindowContext& context, QWidget* parent,
                               KelShellHost* application)
    : QWidget(parent), context(context), application(application) {
    setObjectName("htvView");
    toolBar = new QToolBar(this);
    toolBar->setObjectName("165");
    toolBar->setIconSize(QSize(20, 20));
    // Wraps a command so that it runs under kelGuarded. The inner lambda holds its own copy of f,
    // since the connection outlives this constructor.
    const auto guard = [](auto f) { return [f] { kelGuarded("Command", f); }; };
    backAction = toolBar->addAction(toolIcon("go-previous", QStyle::SP_ArrowBack, this),
                                    QStringLiteral("Back"));
    backAction->setObjectName(QString::number(KelCmd::HTML_BACK));
    connect(backAction, &QAction::triggered, this, guard([this] { OnBack(); }));
    forwardAction = toolBar->addAction(toolIcon("go-next", QStyle::SP_ArrowForward, this),
                                       QStringLiteral("Forward"));
    forwardAction->setObjectName(QString::number(KelCmd::HTML_FORWARD));
    connect(forwardAction, &QAction::triggered, this, guard([this] { OnForward(); }));
    QAction* refresh = toolBar->addAction(toolIcon("view-refresh", QStyle::SP_BrowserReload, this),
                                          QStringLiteral("Refresh"));
    refresh->setObjectName(QString::number(KelCmd::HTML_REFRESH));
    connect(refresh, &QAction::triggered, this, guard([this] { OnRefresh(); }));
    stopAction = toolBar->addAction(toolIcon("process-stop", QStyle::SP_BrowserStop, this),
                                    QStringLiteral("Stop loading"));
    stopAction->setObjectName(QString::number(KelCmd::HTML_STOP));
    connect(stopAction, &QAction::triggered, this, guard([this] { OnStop(); }));

    addressBox = new QComboBox(toolBar);
    addressBox->setObjectName(QString::number(KelCmd::HTML_ADDRESS));
    addressBox->setEditable(true);
    // The box adds no typed text by itself. Entries come from documentComplete, so an address that
    // led to no page does not enter the list.
    addressBox->setInsertPolicy(QComboBox::NoInsert);
    addressBox->setMinimumWidth(500);
    addressBox->setMaxVisibleItems(12);
    addressBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (application) addressBox->setFont(application->getFont());
    auto* enter = new AddressKeys(
        addressBox, [this] { navigate(addressBox->currentText().trimmed().toStdString()); });
    // The edit's focus proxy is the box: typed keys reach the box, which
    // hands them to the edit without passing its filters.
    addressBox->installEventFilter(enter);
    addressBox->lineEdit()->installEventFilter(enter);
    connect(addressBox, &QComboBox::activated, this, guard([this] {
                // Set while documentComplete refills the box, so that a change made by the program
                // does not start another navigation.
                if (updatingAddress) return;
                navigate(addressBox->currentText().toStdString());
            }));
    toolBar->addWidget(addressBox);

    browser = new QTextBrowser(this);
    browser->setObjectName("htvBrowser");
    // Every link goes through the navigation, which writes object pages
    // afresh and keeps databases and remote pages out of the browser.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    connect(browser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { kelGuarded("Link", [&] { onLinkClicked(link); }); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(browser);
    updateButtons();
}

KelHtmlDisplay::~KelHtmlDisplay() {
    // The display owns the filter last handed to setPageFilter.
    delete pageFilter;
}

// The key under which the page's address is stored and found again. It comes from the nearest
// enclosing KelViewFrame, so it depends on the widget's present parent; a display outside any
// frame uses number 0.
KelViewKey KelHtmlDisplay::getViewKey() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = dynamic_cast<KelViewFrame*>(w))
            return KelViewKey(frame->getViewType(), frame->getViewNumber());
    }
    return KelViewKey(KelViewType::HTML, 0);
}

// Takes ownership of the new filter and gives up that of the previous one, which the caller must
// delete or keep. The filter takes effect when a page is next written, not on the page now shown.
AbstractKelBasicFilter* KelHtmlDisplay::setPageFilter(AbstractKelBasicFilter* filter) {
    AbstractKelBasicFilter* previous = pageFilter;
    pageFilter = filter;
    return previous;
}

// Counts as the user's choice, so databases and web addresses may be opened from here.
bool KelHtmlDisplay::navigate(const std::string& url) {
    return navigate(url, true, false);
}

void KelHtmlDisplay::navigateToObject(const KelUIdent& identity) {
    // The file need not exist yet: beforeNavigate reads the identity back out of the page name and
    // writes the page before navigate looks for the file.
    navigate(toFileUrl(getObjectPagePath(identity), '/'), true, false);
}

void KelHtmlDisplay::initialUpdate() {
    const KelViewKey key = getViewKey();
    const auto& views = context.currentWorkspace().getViews();
    std::string url;
    // Looked up with find, so that merely asking for a stored address adds no entry to the
    // workspace's views.
    if (const auto numbers = views.find(key.type); numbers != views.end()) {
        if (const auto view = numbers->second.find(key.number); view != numbers->second.end())
            url = view->second.getProperty("url").toString();
    }
    // The stored address is not the user's choice of now: a database or a
    // remote page named there is not opened by itself.
    if (!url.empty()) navigate(url, false, false);
}

// Decides whether the browser may show the address. False means it was handled elsewhere or
// refused; true is returned for local files alone, after an attempt to bring an object page up to
// date.
bool KelHtmlDisplay::beforeNavigate(const std::string& url, bool userInitiated) {
    QyTraceScope trace("KelHtmlDisplay::OnBeforeNavigate2", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url=\"" << url << "\" " << endl;
    logUrl("DISPLAY URL " + url);
    const NoxUrl parsed(url);
    if (parsed.getExtension() == "zrk") {
        if (!userInitiated) {
            logUrl("DATABASE NOT OPENED WITHOUT THE USER: " + url);
            return false;
        }
        // The database is opened by the application, not shown as a page, so the answer is false
        // even on success. A display without an application opens nothing.
        if (application) application->openDatabase(removeQuery(url), 0, nullptr, false, true);
        return false;
    }
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") {
        // Web pages go to the outside browser, and only at the user's wish; otherwise the address
        // is dropped.
        if (userInitiated) openOutside(context.model(), url);
        return false;
    }
    if (localFileOf(url).isEmpty()) {
        logUrl("NOT SHOWN: " + url);
        return false;
    }
    KelApplication& model = context.model();
    KelUIdent identity;
    KelHtmlMapper::shared().parsePageName(identity, url);
    // Unwritten, the page is shown as it lies on disk.
    kelGuarded(
        [&] {
            // Writing needs an open database and, except for the database's own page, an object
            // still present in the group. For any other local file the step is passed over and the
            // file is shown unchanged.
            KelDatabaseGroup& group = model.getDatabases();
            KelDatabaseInstance* database = context.openedDatabase(identity.getDbid());
            // A database's own page has the id 0 ("db_db1id0.htm").
            if (database && (identity.getKind() == KelObjectKind::DB ||
                             (identity.isSet() && group.getObject(identity)))) {
                KelHtmlMapper::shared().writeObjectPage(identity, nullptr, pageFilter,
                                                        links.getLinks(*database));
            }
        },
        kelQuietly);
    return true;
}

// The result is true on every path, so it does not tell whether a page was shown. Each early
// return clears stepping, because documentComplete, which otherwise clears it, is not reached.
bool KelHtmlDisplay::navigate(const std::string& url, bool userInitiated, bool step) {
    if (!step) stepping = false;
    if (!beforeNavigate(url, userInitiated)) {
        stepping = false;
        return true;
    }
    const QString path = localFileOf(url);
    // Tested after beforeNavigate, which may just have created the file.
    if (!QFileInfo(path).isFile()) {
        logUrl("NO PAGE AT " + path.toStdString());
        stepping = false;
        return true;
    }
    if (hasScript(path)) {
        // Without the user's wish a page with scripts is shown neither here nor outside.
        if (userInitiated) openOutside(context.model(), toFileUrl(path.toStdString(), '/'));
        stepping = false;
        return true;
    }
    // fromLocalFile takes the path literally, so the fragment cut off by localFileOf has to be put
    // back by its own call.
    QUrl source = QUrl::fromLocalFile(path);
    const std::string fragment = fragmentOf(url);
    if (!fragment.empty()) source.setFragment(QString::fromStdString(fragment));
    // The same file again is read again (a refresh, a page written afresh).
    if (browser->source() == source)
        browser->reload();
    else
        browser->setSource(source);
    // setSource and reload finish before they return, so the page can be recorded at once. The
    // address recorded is rebuilt from the path and carries no query or fragment.
    documentComplete(toFileUrl(path.toStdString(), '/'));
    return true;
}

void KelHtmlDisplay::documentComplete(const std::string& url) {
    // Kept for OnRefresh, which goes to this address again.
    location = url;
    const QString text = QString::fromStdString(url);
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = dynamic_cast<KelViewFrame*>(w)) {
            frame->setWindowTitle(text);
            break;
        }
    }
    updatingAddress = true;
    // MatchFixedString ignores case, so the entry found may be spelled differently; setEditText
    // below then shows the exact address. A new address goes to the top of the list.
    int index = addressBox->findText(text, Qt::MatchFixedString);
    if (index < 0) {
        addressBox->insertItem(0, text);
        index = 0;
    }
    addressBox->setCurrentIndex(index);
    addressBox->setEditText(text);
    updatingAddress = false;
    const KelViewKey key = getViewKey();
    // The subscripts create the view's entry if it is absent. initialUpdate reads this property to
    // bring the page back.
    context.currentWorkspace().getViews()[key.type][key.number].setProperty("url", QyValue(url));
    // A new page cuts off everything after the current one. With three pages and historyIndex 1,
    // the index becomes 2, resize(2) drops the old third page and the new one takes its place, so
    // historyMax is again the last valid index. A step leaves the list alone.
    if (!stepping) {
        ++historyIndex;
        historyMax = historyIndex;
        history.resize(static_cast<std::size_t>(historyIndex));
        history.push_back(url);
    }
    stepping = false;
    updateButtons();
}

void KelHtmlDisplay::onLinkClicked(const QUrl& link) {
    const QUrl target = browser->source().resolved(link);
    if (target.isLocalFile()) {
        const std::string file = toFileUrl(target.toLocalFile().toStdString(), '/');
        // A jump within the page shown only scrolls: the page is not written or read again and the
        // history gets no entry. A link to the same file without a fragment does go through
        // navigate.
        if (target.adjusted(QUrl::RemoveFragment) ==
                browser->source().adjusted(QUrl::RemoveFragment) &&
            target.hasFragment()) {
            browser->scrollToAnchor(target.fragment());
            return;
        }
        navigate(target.hasFragment() ? file + "#" + target.fragment().toStdString() : file, true,
                 false);
        return;
    }
    navigate(target.toString(QUrl::FullyEncoded).toStdString(), true, false);
}

void KelHtmlDisplay::OnBack() {
    if (historyIndex < 1) return;
    // The index moves first and stepping tells documentComplete to leave it there. From index 2,
    // history[1] is shown and the entry at 2 stays for OnForward.
    stepping = true;
    --historyIndex;
    navigate(history[static_cast<std::size_t>(historyIndex)], true, true);
    // navigate updates the buttons only when it shows a page; this call makes them follow the
    // moved index in the other cases too.
    updateButtons();
}

void KelHtmlDisplay::OnForward() {
    // historyMax is the index of the last entry, not the count, so equality already means there is
    // no further page.
    if (historyIndex >= historyMax) return;
    stepping = true;
    ++historyIndex;
    navigate(history[static_cast<std::size_t>(historyIndex)], true, true);
    updateButtons();
}

void KelHtmlDisplay::OnRefresh() {
    // The user asks for the model as it is: the shared links too.
    links.clear();
    if (!location.empty()) navigate(location, true, false);
}

void KelHtmlDisplay::OnStop() {
    // Pages are read at once; there is nothing to stop.
}

void KelHtmlDisplay::updateButtons() {
    // Index 0 is the oldest page, so Back needs at least 1. After the first page index and maximum
    // are both 0 and both buttons are off.
    backAction->setEnabled(historyIndex > 0);
    forwardAction->setEnabled(historyIndex < historyMax);
    stopAction->setEnabled(false);
}

// ---------------------------------------------------------------- frame

KelHtmlClientFrm::KelHtmlClientFrm(KelShellHost& application, int number)
    : KelViewFrame(application, KelViewType::HTML, number) {
    setWindowIcon(kelIcon(KelIcon::HTML));
    // Remembered before setWidget, after which widget() would return the new view; the old widget
    // is deleted once it has been replaced.
    QWidget* placeholder = widget();
    view = new KelHtmlDisplay(application, this, &application);
    setWidget(view);
    delete placeholder;
}

void KelHtmlClientFrm::initialUpdate() {
    KelViewFrame::initialUpdate();
    // The view must already sit inside the frame here, because its getViewKey climbs the parents
    // to find the type and number of the stored address.
    view->initialUpdate();
}
