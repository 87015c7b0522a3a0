#include "Unit1.h"
#include "ui_Unit1.h"

#include "ui/shell/application.h"
#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/whole_text.h"
#include "ui/designed_layout.h"
#include "paper/display_text.h"
#include "ui/enter_click.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"
#include "ui/screen_fit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStyleOptionFocusRect>

namespace szf {

TtajekUrlap* tajekUrlap = nullptr;

namespace {

// Fusion draws no sign of the keyboard focus round a text box, and the caret, thin and
// blinking, may stand scrolled out of sight: reached by the keyboard, the box's frame carries the
// style's own focus sign, as the main window's box shows it.
class FocusFrameStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        const auto* frame = qobject_cast<const QFrame*>(widget);
        if (element != CE_ShapedFrame || !frame || !(option->state & State_HasFocus) || frame->frameWidth() <= 0)
            return;
        QStyleOptionFocusRect focus;
        static_cast<QStyleOption&>(focus) = *option;
        focus.backgroundColor = option->palette.color(QPalette::Base);
        const int width = frame->frameWidth();
        painter->save();
        // Only on the frame: the text inside stays as it is.
        painter->setClipRegion(QRegion(option->rect) - QRegion(option->rect.adjusted(width, width, -width, -width)));
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        painter->restore();
    }
};

}  // namespace

std::vector<std::string> infoFileCandidates()
{
    // Relative to the program, so an installed tree can be moved as a whole.
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(kInfoFileName);
    return {
        kInfoFileName,
        QFile::encodeName(QDir(programDir).filePath(name)).toStdString(),
        QFile::encodeName(QDir::cleanPath(programDir + QStringLiteral("/../share/szovegformazo/") + name))
            .toStdString(),
    };
}

TtajekUrlap::TtajekUrlap(QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TtajekUrlap>())
{
    ui->setupUi(this);
    Button1 = ui->Button1;
    szoveg = ui->szoveg;
    move(382, 216);  // the designed outer position; the layout file only sizes a top-level window
    // A larger window gives its room to the text; a smaller one keeps a few rows and the button.
    const int line = szoveg->fontMetrics().lineSpacing();
    const int frame = 2 * (szoveg->frameWidth() + static_cast<int>(szoveg->document()->documentMargin()));
    new DesignedLayout(this, QSize(432, 368), szoveg, QRect(24, 16, 384, 296), Button1, QRect(176, 328, 75, 25),
                       QSize(10 * szoveg->fontMetrics().averageCharWidth() + frame, 3 * line + frame));
    keepOnScreen(this);
    clickOnEnter(Button1);
    auto* focusStyle = new FocusFrameStyle;
    focusStyle->setParent(szoveg);  // a widget does not own the style it is given
    szoveg->setStyle(focusStyle);
    connect(Button1, &QPushButton::clicked, this, trapped(this, &TtajekUrlap::Button1Click));
    // Escape closes it as Bezárás does, wherever the keyboard is in the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, trapped(this, &TtajekUrlap::Button1Click));
    // The main window's shortcuts work from here too: the text here names them.
    if (Form1)
        addActions(Form1->sharedShortcuts());
    FormCreate();
}

TtajekUrlap::~TtajekUrlap() = default;

void TtajekUrlap::FormCreate()
{
    for (const std::string& name : infoFileCandidates()) {
        std::string text;
        try {
            text = loadWholeText(name, posix::Accept::RegularOnly);
        } catch (const EFOpenError&) {
            continue;  // not here (or not readable, or no regular file here): try the next place
        }
        QString shown = decodeForDisplay(text, detectEncoding(text));
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        szoveg->setPlainText(shown);
        return;
    }
    throw EFOpenError(kInfoFileName);
}

void TtajekUrlap::Button1Click()
{
    close();
}

void TtajekUrlap::showEvent(QShowEvent* event)
{
    // Brought up from hidden, the keys go to the text at once: Page Down scrolls it, with no
    // click first, also where no window manager would hand the new window the keyboard. A
    // spontaneous show (the window manager's restore) keeps what had the focus.
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        szoveg->setFocus(Qt::OtherFocusReason);
        activateWindow();
    }
}

void TtajekUrlap::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The keyboard returns to where the reading was, not to whatever the window manager picks.
    if (event->isAccepted() && Form1 && Form1->isVisible()) {
        Form1->activateWindow();
        Form1->Memo1->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace szf
