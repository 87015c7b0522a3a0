#include "ui/shell/application.h"

#include "platform/termination_signals.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QWidget>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>

// The icon's resource lives in this static library: naming it here links it in.
static void loadIconResource() { Q_INIT_RESOURCE(icon); }

namespace szf {

namespace {

constexpr int kRuntimeError = 217;

// The address lines of the final report: where start-up gave up, then its callers.
QString runtimeErrorReport()
{
    void* frames[8];
    const int count = ::backtrace(frames, 8);
    QString text = QStringLiteral("Runtime error %1").arg(kRuntimeError);
    for (int i = 1; i < count; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "$%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(frames[i]));
        text += (i == 1 ? QStringLiteral(" at ") : QStringLiteral("\n  ")) + QString::fromLatin1(line);
    }
    return text;
}

// What trap() and the backstop do with a failure they caught.
void reportEscaped(std::exception_ptr failure) noexcept
{
    Application* app = Application::instance();
    if (!app) {
        std::fputs("szovegformazo: failure outside the application\n", stderr);
        std::abort();
    }
    try {
        app->handleException(failure);
    } catch (...) {
        app->halt(0);  // the report itself failed: as good as a failure while reporting
    }
}

}  // namespace

class Application::Toolkit : public QApplication {
public:
    Toolkit(int& argc, char** argv, Application& owner) : QApplication(argc, argv), owner_(owner) {}

    bool notify(QObject* receiver, QEvent* event) override
    {
        bool handled = false;
        try {
            handled = QApplication::notify(receiver, event);
        } catch (...) {
            reportEscaped(std::current_exception());
        }
        // After the window has had its say: a close that went ahead ends the program.
        if (event->type() == QEvent::Close && owner_.mainForm_ && receiver == owner_.mainForm_.data() &&
            event->isAccepted())
            owner_.terminate();
        return handled;
    }

private:
    Application& owner_;
};

Application* Application::self_ = nullptr;

Application::Application(int& argc, char** argv) : toolkit_(std::make_unique<Toolkit>(argc, argv, *this))
{
    self_ = this;
    title_ = QFileInfo(QApplication::applicationFilePath()).completeBaseName();
    if (qtHungarian_.load(QStringLiteral("qtbase_hu"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtHungarian_);
    // Title bars and task switchers show the program's own icon and find its desktop entry.
    loadIconResource();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/szovegformazo/szovegformazo.svg")));
    QApplication::setDesktopFileName(QStringLiteral("szovegformazo"));
    // Only the main window decides when the program ends; the information window may
    // still be open when it closes, and closing that one must never end anything.
    QApplication::setQuitOnLastWindowClosed(false);
    // The signals every thread holds back come here, between two events: never midway through a
    // save on this thread, and never to a thread of Qt's that would end the program under it.
    if (const int fd = termination::descriptor(); fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [fd] {
            if (const int sig = termination::take(fd))
                termination::actOn(sig);
        });
    }
}

Application::~Application()
{
    tearDown();
    if (self_ == this)
        self_ = nullptr;
}

Application* Application::instance() { return self_; }

void Application::adopt(QWidget* form, std::function<void()> forget)
{
    forms_.push_back({form, std::move(forget)});
    if (!mainForm_)
        mainForm_ = form;
}

void Application::destroyForms() noexcept
{
    while (!forms_.empty()) {
        Form form = std::move(forms_.back());
        forms_.pop_back();
        delete form.window.data();
        if (form.forget)
            form.forget();
    }
}

void Application::tearDown() noexcept
{
    destroyForms();
    // The translator goes before the toolkit, as it would as a member of a derived class.
    QApplication::removeTranslator(&qtHungarian_);
    toolkit_.reset();
}

int Application::run()
{
    if (mainForm_)
        mainForm_->show();
    if (terminated_)
        return 0;
    return QApplication::exec();
}

void Application::terminate()
{
    terminated_ = true;
    QApplication::exit(0);
}

QString Application::failureMessage(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("Unknown exception");
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");  // not the library's own name for it
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void Application::handleException(std::exception_ptr failure)
{
    if (reporting_)
        halt(0);  // a failure while a failure is being reported
    reporting_ = true;
    if (!messagesOff_ && !terminated_) {
        QString message = failureMessage(failure);
        if (!message.isEmpty() && !message.endsWith(u'.'))
            message += u'.';

        QMessageBox box(QMessageBox::Critical, title(),
                        message + QStringLiteral("\n\nPress Ok to ignore.\nPress Cancel to stop the program."),
                        QMessageBox::NoButton);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        // The buttons read what the text names, whatever Qt's translation would call them.
        QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(cancel);
        box.exec();
        // Escape, the title-bar close and anything else that ends the dialog mean Cancel.
        if (box.clickedButton() != ok) {
            messagesOff_ = true;
            halt(0);
        }
    }
    reporting_ = false;
}

void Application::failStartup(std::exception_ptr failure)
{
    handleException(failure);  // Cancel ends the program here with status 0
    destroyForms();
    const QString report = runtimeErrorReport();
    std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), report, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    halt(kRuntimeError);
}

void Application::halt(int status)
{
    terminated_ = true;
    messagesOff_ = true;
    destroyForms();
    std::fflush(nullptr);
    // The toolkit goes as at a normal end, before the static objects it uses; the frames that
    // led here are left without going back into them (nothing of theirs runs again).
    tearDown();
    std::exit(status);
}

QString applicationTitle()
{
    if (Application* app = Application::instance())
        return app->title();
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void trap(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        reportEscaped(std::current_exception());
    }
}

}  // namespace szf
