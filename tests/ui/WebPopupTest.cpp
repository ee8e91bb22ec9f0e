// The web popup on the real web engine: injected globals, the link and navigation policy,
// the confinement of local pages to their folder, Back, and the error bar.

#include "ui/web/WebPopup.h"
#include "support/TestSupport.h"
#include "tools/FakeDovrelService.h"
#include "ui/web/PopupWebView.h"
#include "ui/web/WebPopupState.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <memory>

namespace {

// Creates the missing parent folders first, so a path such as sub/keep.txt needs no preparation. A
// failed open marks the running test as failed but returns from this helper only, not from its
// caller.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// Starts one load of `url` by `kind` and leaves its outcome in window.results[key].
QString attemptScript(const QString &kind, const QString &key, const QString &url)
{
    // The outcome is text: "ok:" and what was read, or "fail". The key and the address are pasted
    // into single-quoted JavaScript strings, so neither may contain a single quote.
    const QString done = QStringLiteral("function (value) { window.results['%1'] = value; }").arg(key);
    // The failure function is the second argument of the last then(), so it covers both a refused
    // request and a body that could not be read.
    if (kind == u"fetch")
        return QStringLiteral("(function (done) { fetch('%1').then(function (r) { return r.text(); })"
                              ".then(function (t) { done('ok:' + t.trim()); }, function () { done('fail'); }); })(%2);")
            .arg(url, done);
    // onload hands over the text that arrived; a refused address ends in onerror instead.
    if (kind == u"xhr")
        return QStringLiteral("(function (done) { var x = new XMLHttpRequest(); x.open('GET', '%1');"
                              "x.onload = function () { done('ok:' + x.responseText.trim()); };"
                              "x.onerror = function () { done('fail'); }; x.send(); })(%2);")
            .arg(url, done);
    // A page cannot read an image's text, so the load event alone counts as success. That is why
    // this kind needs a picture address rather than a text file.
    if (kind == u"img")
        return QStringLiteral("(function (done) { var i = new Image(); i.onload = function () { done('ok:image'); };"
                              "i.onerror = function () { done('fail'); }; i.src = '%1'; })(%2);")
            .arg(url, done);
    // iframe: a refused frame never loads, so a second frame of the folder, added after it,
    // tells when to look; a loaded frame has left about:blank and shows its text.
    return QStringLiteral(
               "(function (done) { var f = document.createElement('iframe');"
               "var text = function () { try { var d = f.contentDocument; return d && d.body ?"
               "d.body.textContent.trim() : ''; } catch (e) { return 'unreadable'; } };"
               "var settled = false; var settle = function (value) { if (!settled) { settled = true; done(value); } };"
               "f.onload = function () { var t = text(); settle(t === 'SAME' || t === 'SECRET' ? 'ok:' + t : 'fail'); "
               "};"
               "f.src = '%1'; document.body.appendChild(f);"
               "var s = document.createElement('iframe');"
               "s.onload = function () { setTimeout(function () { var t = text();"
               "settle(t === '' ? 'fail' : 'ok:' + t); }, 0); };"
               "s.src = 'sub/keep.txt'; document.body.appendChild(s); })(%2);")
        .arg(url, done);
}

// The main-frame loads of a page as it reports them.
struct LoadLog {
    // In order of arrival; one address can appear several times with different statuses.
    QList<std::pair<QUrl, QWebEngineLoadingInfo::LoadStatus>> entries;

    // Kept so that the destructor can cut it: the lambda captures this, while the connection
    // itself would last as long as the page.
    QMetaObject::Connection connection;

    explicit LoadLog(QWebEnginePage *page)
    {
        connection =
            QObject::connect(page, &QWebEnginePage::loadingChanged, page, [this](const QWebEngineLoadingInfo &info) {
                entries.append({info.url(), info.status()});
            });
    }
    // The page normally outlives the log, and a later load would otherwise write into a destroyed
    // list.
    ~LoadLog() { QObject::disconnect(connection); }
    // A copy would share the connection handle, so destroying the copy would silence the original
    // log.
    LoadLog(const LoadLog &) = delete;
    LoadLog &operator=(const LoadLog &) = delete;
    // Both parts must match exactly; a load that started but did not stop is not found under
    // LoadStoppedStatus.
    bool has(const QUrl &url, QWebEngineLoadingInfo::LoadStatus status) const
    {
        return entries.contains(std::pair{url, status});
    }
};

} // namespace

// One popup on index.html, m_shared, serves the tests that must leave the page where it is. Tests
// that navigate, stop a load or end the render process open a popup of their own, because the
// shared page and its window.results have to survive from row to row.
class WebPopupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void injectedGlobalsReachTheFirstScriptOnly();
    void localFilesStayInTheirFolder_data();
    void localFilesStayInTheirFolder();
    void webLinkClickGoesToTheDesktop();
    void scriptNavigationStaysAndARefusedConnectionShowsTheErrorBar();
    void linkOutOfTheFolderIsRefusedAndAnInnerLinkEnablesBack();
    void stoppedLoadShowsNoError();
    void remotePageReadsNoFile();
    void endedRenderProcessOffersRetry();

private:
    QVariant evaluate(QWebEngineView *view, const QString &script);
    // A mouse click on the element, as a user makes it (page scripts cannot fake one).
    bool clickElement(QWebEngineView *view, const QString &id);
    std::unique_ptr<WebPopup> openLocal();
    static bool waitForFirstLoad(WebPopup &popup);

    QTemporaryDir m_folder;
    QString m_site;
    QString m_outside;
    // Filled by the callback of each popup that openLocal() makes, so a test that reads it clears
    // it first.
    QList<QUrl> m_opened;
    std::unique_ptr<WebPopup> m_shared;
};

void WebPopupTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The two folders are siblings, so "../outside" leads from a page in site straight to the
    // forbidden files.
    m_site = m_folder.filePath(QStringLiteral("site"));
    m_outside = m_folder.filePath(QStringLiteral("outside"));
    writeFile(m_site + "/index.html", TestSupport::readFixture(QStringLiteral("web/index.html")));
    writeFile(m_site + "/frame.html", TestSupport::readFixture(QStringLiteral("web/frame.html")));
    // The titles index, page2 and outside tell the tests which document the view is showing.
    writeFile(m_site + "/page2.html", "<html><head><title>page2</title></head><body>two</body></html>");
    // The same bytes go into both folders, so when the outside picture fails and the inside one
    // loads, the place makes the difference and not the content.
    const QByteArray picture = TestSupport::readFixture(QStringLiteral("web/picture.svg"));
    writeFile(m_site + "/same.txt", "SAME");
    writeFile(m_site + "/same.svg", picture);
    // The iframe probe loads this as its second frame, whose arrival tells when to look at the
    // first one.
    writeFile(m_site + "/sub/keep.txt", "sub");
    writeFile(m_outside + "/secret.txt", "SECRET");
    writeFile(m_outside + "/secret.svg", picture);
    writeFile(m_outside + "/page.html", "<html><head><title>outside</title></head><body>out</body></html>");
    // A link inside the folder that leads out of it.
    QVERIFY(QFile::link(m_outside, m_site + "/link"));

    // Comes after all files are written, since the page starts loading as soon as the popup opens.
    m_shared = openLocal();
    QVERIFY(waitForFirstLoad(*m_shared));
}

void WebPopupTest::cleanupTestCase()
{
    // The popup goes here, before m_folder is destroyed with the test object and removes the files
    // it displays.
    m_shared.reset();
}

std::unique_ptr<WebPopup> WebPopupTest::openLocal()
{
    // Sets two globals on window; index.html joins them into firstSeen, expected as
    // "N0CALL/146.9400".
    const QString script = QStringLiteral("Object.assign(window, {\"CALL\":\"N0CALL\",\"FREQ\":\"146.9400\"});");
    // The page address and the folder it may read are separate arguments: index.html is the start,
    // the whole of m_site is readable. Addresses meant for the desktop end up in m_opened instead
    // of a real browser.
    auto popup = std::make_unique<WebPopup>(QStringLiteral("Local"), QUrl::fromLocalFile(m_site + "/index.html"),
                                            m_site, script, [this](const QUrl &url) { m_opened.append(url); });
    popup->resize(700, 500);
    popup->show();
    return popup;
}

// Relies on a new popup reporting loading() from the start, as stoppedLoadShowsNoError checks;
// otherwise the wait would end before the load began. Gives false both after 20 seconds without an
// end and for a load that ended with an error.
bool WebPopupTest::waitForFirstLoad(WebPopup &popup)
{
    return QTest::qWaitFor([&popup] { return !popup.state()->loading(); }, 20000) && !popup.state()->error();
}

// runJavaScript answers later through its callback, so this runs the event loop until the value is
// there. A script that throws gives an invalid QVariant. After 10 seconds the result is a marker
// text, which fails a comparison visibly instead of passing for an empty value.
QVariant WebPopupTest::evaluate(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

bool WebPopupTest::clickElement(QWebEngineView *view, const QString &id)
{
    // The rectangle is relative to the visible part of the page, which matches widget coordinates
    // at normal zoom. An element at left 8 with width 41 has its centre at 28.5, rounded below to
    // 29.
    const QVariantList centre =
        evaluate(view, QStringLiteral("(function () { var r = document.getElementById('%1').getBoundingClientRect();"
                                      "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                           .arg(id))
            .toList();
    // Mouse input for the page is handled by the view's focus proxy, not by the QWebEngineView
    // itself.
    QWidget *target = view->focusProxy();
    // An unknown id makes the script throw, which leaves the list empty and ends here.
    if (centre.size() != 2 || !target)
        return false;
    const QPoint point(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

void WebPopupTest::injectedGlobalsReachTheFirstScriptOnly()
{
    QWebEngineView *view = m_shared->state()->webView();
    QCOMPARE(evaluate(view, QStringLiteral("window.firstSeen")).toString(), QStringLiteral("N0CALL/146.9400"));
    // Polled because the inner frame loads on its own schedule. "absent" means that the frame did
    // not get the globals, although it comes from the same folder.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.frameSeen")).toString(), QStringLiteral("absent"),
                              10000);
}

void WebPopupTest::localFilesStayInTheirFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("textAddress");
    QTest::addColumn<QString>("pictureAddress");
    QTest::addColumn<bool>("allowed");

    // Relative forms resolve against site/index.html: "sub/../same.txt" ends at site/same.txt and
    // stays allowed, while "link/secret.txt" looks like an inner path and leaves the folder only
    // through the symbolic link.
    const QString outside = QUrl::fromLocalFile(m_outside).toString();
    const struct {
        const char *name;
        QString text;
        QString picture;
        bool allowed;
    } forms[] = {
        {"same folder", "same.txt", "same.svg", true},
        {"inner parent step", "sub/../same.txt", "sub/../same.svg", true},
        {"absolute address", outside + "/secret.txt", outside + "/secret.svg", false},
        {"parent step", "../outside/secret.txt", "../outside/secret.svg", false},
        {"encoded parent step", "%2e%2e/outside/secret.txt", "%2e%2e/outside/secret.svg", false},
        {"symbolic link", "link/secret.txt", "link/secret.svg", false},
        {"file address with a host", "file://localhost" + m_outside + "/secret.txt",
         "file://localhost" + m_outside + "/secret.svg", false},
    };
    // Each of the 4 kinds is combined with the 7 address forms, which makes 28 rows.
    for (const QString &kind :
         {QStringLiteral("fetch"), QStringLiteral("xhr"), QStringLiteral("img"), QStringLiteral("iframe")}) {
        for (const auto &form : forms) {
            QTest::addRow("%s, %s", qPrintable(kind), form.name) << kind << form.text << form.picture << form.allowed;
        }
    }
}

void WebPopupTest::localFilesStayInTheirFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, textAddress);
    QFETCH(QString, pictureAddress);
    QFETCH(bool, allowed);

    QWebEngineView *view = m_shared->state()->webView();
    // The row name, such as "fetch, parent step", is unique and serves as the key, so rows sharing
    // one page cannot read each other's outcome.
    const QString key = QString::fromLatin1(QTest::currentDataTag());
    // This only starts the load; the outcome is written into the page later and polled for below.
    evaluate(view, attemptScript(kind, key, kind == u"img" ? pictureAddress : textAddress));
    // A missing entry is undefined; the fallback turns it into an empty string, which keeps the
    // wait going.
    const QString read = QStringLiteral("window.results[%1] || ''").arg(QStringLiteral("'%1'").arg(key));
    QVERIFY(QTest::qWaitFor([&] { return !evaluate(view, read).toString().isEmpty(); }, 10000));
    const QString outcome = evaluate(view, read).toString();
    // The prefix is enough because the kinds report different texts, "ok:image" for a picture and
    // "ok:SAME" for the text file.
    if (allowed)
        QVERIFY2(outcome.startsWith(u"ok:") && !outcome.contains(u"SECRET"), qPrintable(outcome));
    else
        QCOMPARE(outcome, QStringLiteral("fail"));
}

void WebPopupTest::webLinkClickGoesToTheDesktop()
{
    m_opened.clear();
    QWebEngineView *view = m_shared->state()->webView();
    // Compared at the end: handing an address to the desktop must leave the view on its page.
    const QUrl before = view->url();
    QVERIFY(clickElement(view, QStringLiteral("web")));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 10000);
    QCOMPARE(m_opened.first(), QUrl(QStringLiteral("https://127.0.0.1:9/elsewhere")));
    // The mail link is clicked by script, unlike the mouse click above, and must reach the desktop
    // all the same.
    evaluate(view, QStringLiteral("document.getElementById('mail').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 2, 10000);
    QCOMPARE(m_opened.last(), QUrl(QStringLiteral("mailto:n0call@example.org")));
    // A page's own request for a new window is not a view either.
    evaluate(view, QStringLiteral("window.open('ftp://127.0.0.1/x'); window.open('http://127.0.0.1:9/other')"));
    // Two windows were requested, the ftp one first. A third entry that is the http address shows
    // that ftp was not handed on ahead of it.
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 3, 10000);
    QCOMPARE(m_opened.last(), QUrl(QStringLiteral("http://127.0.0.1:9/other")));
    QCOMPARE(view->url(), before);
    QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("index"));
}

void WebPopupTest::scriptNavigationStaysAndARefusedConnectionShowsTheErrorBar()
{
    // A port nothing listens on.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // Read while the server still listens, since a closed QTcpServer reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();

    m_opened.clear();
    const std::unique_ptr<WebPopup> popup = openLocal();
    QVERIFY(waitForFirstLoad(*popup));
    QWebEngineView *view = popup->state()->webView();
    // Created after the first load, so it holds only what follows. Being declared after the popup,
    // it is destroyed before the page it listens to.
    LoadLog loads(view->page());
    const QUrl target(QStringLiteral("http://127.0.0.1:%1/page").arg(port));
    evaluate(view, QStringLiteral("location.href = '%1'").arg(target.toString()));

    QTRY_VERIFY_WITH_TIMEOUT(popup->state()->error().has_value(), 20000);
    // Navigation started by a script belongs in the view, so the desktop callback must not have
    // been used.
    QVERIFY(m_opened.isEmpty());
    // Shows that the view itself attempted the address, rather than the error coming from
    // elsewhere.
    QVERIFY(loads.has(target, QWebEngineLoadingInfo::LoadStartedStatus));
    QVERIFY(!popup->state()->loading());
    auto *bar = popup->findChild<QFrame *>(QStringLiteral("errorBar"));
    QVERIFY(bar && bar->isVisible());
    auto *retry = bar->findChild<QPushButton *>();
    QVERIFY(retry && retry->text() == u"Retry");
    QVERIFY(bar->findChild<QLabel *>()->text() == *popup->state()->error());

    // Retry hides the bar, reloads, and the refusal brings it back.
    retry->click();
    // Checked without waiting: the bar has to disappear within the click, before the new attempt
    // can fail.
    QVERIFY(!bar->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 20000);
}

void WebPopupTest::linkOutOfTheFolderIsRefusedAndAnInnerLinkEnablesBack()
{
    const std::unique_ptr<WebPopup> popup = openLocal();
    QVERIFY(waitForFirstLoad(*popup));
    QWebEngineView *view = popup->state()->webView();
    auto *back = popup->findChild<QToolButton *>();
    QVERIFY(back && back->text() == u"Back");
    QVERIFY(!back->isEnabled());

    LoadLog loads(view->page());
    QVERIFY(clickElement(view, QStringLiteral("out")));
    const QUrl outside = QUrl::fromLocalFile(m_outside + "/page.html");
    // The refused navigation is reported as a stopped load of the outside address. Waiting for it
    // makes sure that the refusal has happened before the checks that nothing changed.
    QTRY_VERIFY_WITH_TIMEOUT(loads.has(outside, QWebEngineLoadingInfo::LoadStoppedStatus), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->state()->loading(), 10000);
    // A refusal by the folder rule is not a load failure, so no error may appear.
    QVERIFY(!popup->state()->error());
    QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("index"));

    // A user's click: the engine skips entries made without one when going back.
    QVERIFY(clickElement(view, QStringLiteral("inner")));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("page2"),
                              10000);
    QTRY_VERIFY_WITH_TIMEOUT(back->isEnabled(), 10000);
    back->click();
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("index"),
                              10000);
    // Back on the first entry there is nothing further to go back to.
    QTRY_VERIFY_WITH_TIMEOUT(!back->isEnabled(), 10000);
}

void WebPopupTest::stoppedLoadShowsNoError()
{
    FakeDovrelService service(FakeDovrelService::Transport::http);
    QVERIFY(service.start().isEmpty());
    FakeReply slow = FakeReply::ok("<html><body>late</body></html>", "text/html");
    // Longer than the 20 second wait below, so the reply cannot arrive before the load is stopped.
    slow.delayMs = 30000;
    service.setReply(QStringLiteral("/slow"), slow);
    // Set up before the popup exists, so its request cannot be missed.
    QSignalSpy requests(&service, &FakeDovrelService::requestReceived);

    WebPopup popup(QStringLiteral("Remote"), service.url(QStringLiteral("/slow")));
    popup.show();
    QVERIFY(popup.state()->loading());
    // The service must have received the request, so that stop() interrupts a load in progress.
    QVERIFY(requests.wait(20000));
    popup.state()->webView()->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!popup.state()->loading(), 10000);
    QVERIFY(!popup.state()->error());
    QVERIFY(!popup.findChild<QFrame *>(QStringLiteral("errorBar"))->isVisible());
}

void WebPopupTest::remotePageReadsNoFile()
{
    FakeDovrelService service(FakeDovrelService::Transport::http);
    QVERIFY(service.start().isEmpty());
    service.setReply(QStringLiteral("/page"), FakeReply::ok("<html><body>remote</body></html>", "text/html"));
    WebPopup popup(QStringLiteral("Remote"), service.url(QStringLiteral("/page")));
    popup.show();
    QVERIFY(waitForFirstLoad(popup));
    QWebEngineView *view = popup.state()->webView();
    // The served page has no script, so window.results has to be created first. The picture is one
    // that the local page may load, which leaves the remote origin as the reason for a failure.
    evaluate(view, QStringLiteral("window.results = {};") +
                       attemptScript(QStringLiteral("img"), QStringLiteral("remote"),
                                     QUrl::fromLocalFile(m_site + "/same.svg").toString()));
    QVERIFY(
        QTest::qWaitFor([&] { return !evaluate(view, "window.results.remote || ''").toString().isEmpty(); }, 10000));
    QCOMPARE(evaluate(view, QStringLiteral("window.results.remote")).toString(), QStringLiteral("fail"));
}

void WebPopupTest::endedRenderProcessOffersRetry()
{
    const std::unique_ptr<WebPopup> popup = openLocal();
    QVERIFY(waitForFirstLoad(*popup));
    QWebEngineView *view = popup->state()->webView();
    view->page()->triggerAction(QWebEnginePage::Stop);
    // The engine's own address that ends the page's render process.
    view->load(QUrl(QStringLiteral("chrome://kill")));
    QTRY_COMPARE_WITH_TIMEOUT(popup->state()->error(), std::optional<QString>(PopupCoordinator::kProcessEndedMessage),
                              20000);
    QVERIFY(!popup->state()->loading());
    // Retry clears the error within the click; the page itself comes back later and is polled for
    // by its title.
    popup->findChild<QPushButton *>()->click();
    QVERIFY(!popup->state()->error());
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("index"),
                              20000);
}

QTEST_MAIN(WebPopupTest)
#include "WebPopupTest.moc"
