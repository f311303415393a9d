/*
 * Opens a compiled help file at a keyword in a new window, through a Qt Help engine over a
 * collection file below the user's root directory. keywordLookup builds window and engine
 * together, registers the file, and shows either the keyword's first document or, after a message
 * box, the index. Each shown window gets a number in m_windows, by which the other methods find it
 * again. The map holds guarded pointers, so an entry can outlast its window and then reads as
 * null.
 */
#include "platform/devstudio/help/QtHelpViewer.h"

#include <cstdlib>

#include <QDir>
#include <QFileInfo>
#include <QHelpEngine>
#include <QHelpFilterEngine>
#include <QHelpIndexModel>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QSqlDatabase>
#include <QVBoxLayout>

#include "platform/debugout/DebugOutput.h"

namespace platform::devstudio::help {

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

std::string userRoot()
{
    // An empty variable counts as unset, here and for HOME below.
    if (const char* root = std::getenv("QLPC_USERROOT"); root && *root)
        return root;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/qlpc";
}

// Registers the file in the engine's collection; another file of the same namespace is
// replaced by it. False when the file is not a compiled help file.
bool registerFile(QHelpEngine& engine, const QString& file)
{
    const QString space = QHelpEngineCore::namespaceName(file);
    if (space.isEmpty())
        return false;
    // A namespace can be registered once, so an entry pointing at another file has to go first.
    // Canonical paths make a symbolic link to the registered file count as the same file.
    if (engine.registeredDocumentations().contains(space)) {
        if (QFileInfo(engine.documentationFileName(space)).canonicalFilePath() == QFileInfo(file).canonicalFilePath())
            return true;
        engine.unregisterDocumentation(space);
    }
    return engine.registerDocumentation(file);
}

} // namespace

bool viewerAvailable()
{
    if (const char* hidden = std::getenv("QLPC_HELP_NO_SQLITE"); hidden && std::string(hidden) == "1")
        return false;
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
}

std::string collectionFile() { return userRoot() + "/help/corvanehelp.qhc"; }

HelpBrowser::HelpBrowser(QHelpEngine& engine, QWidget* parent) : QTextBrowser(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("browser"));
    setOpenLinks(true);
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name)
{
    if (name.scheme() == QLatin1String("qthelp"))
        return m_engine.fileData(name);
    return QTextBrowser::loadResource(type, name);
}

QtHelpViewer::QtHelpViewer(ui::MessageService& messages) : m_messages(messages) {}

QtHelpViewer::~QtHelpViewer() { closeAll(); }

ViewerWindow QtHelpViewer::keywordLookup(ui::Owner owner, const std::string& helpFile, const std::string& keyword,
                                         const KeywordLink& link)
{
    if (!viewerAvailable())
        return 0;
    const QString collection = QString::fromStdString(collectionFile());
    // SQLite can create a missing collection file but not the directory it lies in.
    QDir().mkpath(QFileInfo(collection).absolutePath());

    // Until release() below, an early return destroys the window and, with it, the engine that is
    // its child.
    auto window = std::make_unique<QWidget>(owner, Qt::Window);
    window->setObjectName(QString::fromStdString(link.window));
    // Closing deletes the window instead of hiding it, which is what turns its entry in m_windows
    // null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(kWindowWidth, kWindowHeight);
    auto* engine = new QHelpEngine(collection, window.get());
    // The collection is the user's own: the engine registers the files in it.
    engine->setReadOnly(false);
    engine->setUsesFilterEngine(true);
    const QString file = QFileInfo(QString::fromStdString(helpFile)).absoluteFilePath();
    // The first setupData opens the collection so that registerFile can query it; the second runs
    // after registration, so the lookup below works with the file just added.
    if (!engine->setupData() || !registerFile(*engine, file) || !engine->setupData()) {
        platform::debugout::write("help viewer: cannot open " + helpFile + " in " + collection.toStdString() + ": " +
                                  engine->error().toStdString() + "\n");
        return 0;
    }

    auto* layout = new QVBoxLayout(window.get());
    auto* browser = new HelpBrowser(*engine, window.get());
    const QString word = QString::fromStdString(keyword);
    const QList<QHelpLink> documents = engine->documentsForKeyword(word);
    if (!documents.isEmpty()) {
        layout->addWidget(browser);
        browser->setSource(documents.first().url);
        window->setWindowTitle(documents.first().title.isEmpty() ? word : documents.first().title);
    } else {
        // The box comes up before the window is shown, so without indexOnFailure the user sees
        // only the box.
        m_messages.show(owner, link.notFoundText, link.notFoundTitle, ui::Icon::None, ui::Buttons::Ok);
        if (!link.indexOnFailure)
            return 0;
        QHelpIndexWidget* index = engine->indexWidget();
        index->setObjectName(QStringLiteral("index"));
        layout->addWidget(index, 1);
        layout->addWidget(browser, 2);
        // Connected before createIndex, which builds the index in the background: the filter can
        // only be applied once the keywords are there.
        QObject::connect(engine->indexModel(), &QHelpIndexModel::indexCreated, index,
                         [index, word] {
                             // The keywords that start with the word; the whole index when none does.
                             index->filterIndices(word);
                             if (index->model() && index->model()->rowCount() == 0)
                                 index->filterIndices(QString());
                         });
        QObject::connect(index, &QHelpIndexWidget::documentActivated, browser,
                         [browser](const QHelpLink& document, const QString&) { browser->setSource(document.url); });
        engine->indexModel()->createIndex(engine->filterEngine()->activeFilter());
        window->setWindowTitle(QString::fromStdString(link.notFoundTitle));
    }
    // From here Qt owns the window: it is deleted when closed, or together with its owner.
    QWidget* shown = window.release();
    shown->show();
    // Numbers start at 1 and only go up, so 0 stays free for "none" and a closed window's number
    // is not given out again.
    const ViewerWindow id = m_next++;
    m_windows[id] = shown;
    return id;
}

void QtHelpViewer::close(ViewerWindow window)
{
    auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    // Null when the window is gone already; the entry is erased either way.
    if (found->second)
        found->second->close();
    m_windows.erase(found);
}

void QtHelpViewer::closeAll()
{
    for (auto& [id, window] : m_windows)
        if (window)
            window->close();
    m_windows.clear();
}

QWidget* QtHelpViewer::window(ViewerWindow window) const
{
    auto found = m_windows.find(window);
    // An unknown number and a closed window both give null.
    return found == m_windows.end() ? nullptr : found->second.data();
}

} // namespace platform::devstudio::help
