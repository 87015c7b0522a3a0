#pragma once
// The application object: owns every window, runs the event loop and is the one place where
// failures are reported. No exception may cross a Qt frame: every handler runs inside trap().

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class QWidget;

namespace szf {

class Application {
public:
    // Qt's own texts (file dialogs, standard buttons, context menus) are Hungarian whatever the
    // locale says, when Qt's Hungarian translation is installed; without it they stay English.
    Application(int& argc, char** argv);
    ~Application();  // destroys the windows it owns, last created first, then the toolkit
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* instance();

    // The program file's name without folder and extension; captions the error dialog and
    // the message boxes. Kept here rather than as Qt's display name, which some platforms
    // would append to every window title.
    QString title() const { return title_; }

    // Creates a window owned by the application. The reference is set before the window is
    // constructed and emptied when construction fails; the failure then goes on to the caller.
    // The first window created becomes the main window. Windows stay hidden.
    template <class T>
    void createForm(T*& reference);

    QWidget* mainForm() const { return mainForm_; }

    // True once the main window has closed or the program is being stopped.
    bool terminated() const { return terminated_; }

    // Shows the main window and runs the event loop; returns the exit status.
    int run();

    // The failure report: the error dialog, then go on (OK) or stop the program (Cancel).
    void handleException(std::exception_ptr failure);

    // A failure escaped start-up: report it; after OK, the final "Runtime error 217" report.
    // Does not return: the process ends with status 217 or, after Cancel, 0.
    [[noreturn]] void failStartup(std::exception_ptr failure);

    // Ends the process now with this status: destroys the windows, last created first, then
    // the toolkit, as a normal end would, and exits without returning to the caller.
    [[noreturn]] void halt(int status);

    // The text a failure shows as, before the full stop is added.
    static QString failureMessage(std::exception_ptr failure);

private:
    // Qt's application object. Held, not inherited: halt tears it down before the process ends
    // while this object, which its caller owns, stays whole. Its notify() is the backstop
    // where a failure that some Qt-called code let escape is reported, never propagated, and
    // where closing the main window ends the program.
    class Toolkit;

    struct Form {
        QPointer<QWidget> window;
        std::function<void()> forget;  // empties the global reference
    };

    void adopt(QWidget* form, std::function<void()> forget);
    void destroyForms() noexcept;
    void tearDown() noexcept;
    void terminate();

    static Application* self_;
    std::unique_ptr<Toolkit> toolkit_;
    QTranslator qtHungarian_;
    QString title_;
    QPointer<QWidget> mainForm_;
    std::vector<Form> forms_;  // in creation order
    bool reporting_ = false;
    bool messagesOff_ = false;
    bool terminated_ = false;
};

// The application's title; the program file's base name also where another application object
// runs (a window made on its own).
QString applicationTitle();

// Runs a handler inside the failure trap: whatever it throws is reported, never propagated.
void trap(const std::function<void()>& handler) noexcept;

// A slot that runs object->method() inside the trap, for connect().
template <class Object>
auto trapped(Object* object, void (Object::*method)())
{
    return [object, method] { trap([object, method] { (object->*method)(); }); };
}

template <class T>
void Application::createForm(T*& reference)
{
    // The reference must name the window already while its creation handler runs.
    void* memory = ::operator new(sizeof(T));
    reference = static_cast<T*>(memory);
    try {
        new (memory) T();
    } catch (...) {
        // The compiler has already destroyed whatever part of the window was built.
        ::operator delete(memory);
        reference = nullptr;
        throw;
    }
    T** where = &reference;
    adopt(reference, [where] { *where = nullptr; });
}

}  // namespace szf
