// The keys that open menus without the mouse: F10 the menu bar's first menu, Shift+F10 and the
// Menu key the box's context menu, at the caret.

#include "gui_test_support.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using szf::TForm1;

namespace {

// Runs open (which shows a popup and may wait in its loop) and tells where the popup came up
// and its captions; the popup is closed again.
struct Shown {
    QPoint at;
    QStringList captions;
};

void popupOf(const std::function<void()>& open, Shown& shown)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        shown.at = menu->pos();
        for (const QAction* item : menu->actions())
            shown.captions << item->text();
        menu->close();
    });
    poll.start();
    open();
    QTRY_VERIFY_WITH_TIMEOUT(!poll.isActive(), 5000);
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

}  // namespace

class MenuKeysTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    std::unique_ptr<TForm1> windowWithText()
    {
        const QString file = dir_.filePath(QStringLiteral("szoveg.txt"));
        szf::test::writeBytes(file, "első sor\r\nmásodik sor, hosszabb\r\nharmadik\r\n");
        auto form = szf::test::makeWindow();
        form->autoForma->setChecked(false);
        form->openFile(file);
        form->finishLoading();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("window not active");
        return form;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // F10 from wherever the keyboard is in the window opens Fájl, its item the bar's current one.
    void f10OpensTheFirstMenu()
    {
        auto form = windowWithText();
        for (QWidget* from : {static_cast<QWidget*>(form->Memo1), static_cast<QWidget*>(form->formazoGomb)}) {
            from->setFocus();
            QTest::keyClick(from, Qt::Key_F10);
            QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(form->fajl_menu));
            QCOMPARE(form->MainMenu1->activeAction(), form->fajl_menu->menuAction());
            // The menu works on from the keyboard: Right goes on to the next menu.
            QTest::keyClick(form->fajl_menu, Qt::Key_Right);
            QTRY_VERIFY(QApplication::activePopupWidget() != form->fajl_menu);
            QVERIFY(QApplication::activePopupWidget());
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTest::keyClick(form->MainMenu1, Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
    }

    // The context menu from the keyboard opens just under the caret's cell; from the mouse, at
    // the pointer; with the caret scrolled away, in the middle of the box.
    void contextMenuPlace_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("caretInView");
        QTest::newRow("Shift+F10") << "shift+f10" << true;
        QTest::newRow("Menu key") << "menu" << true;
        QTest::newRow("mouse") << "mouse" << true;
        QTest::newRow("Shift+F10, caret out of view") << "shift+f10" << false;
    }

    void contextMenuPlace()
    {
        QFETCH(QString, how);
        QFETCH(bool, caretInView);
        auto form = windowWithText();
        szf::Memo* memo = form->Memo1;
        memo->setFocus();
        const szf::Memo::Position caret {2, 4};
        memo->setSelection(caret, caret);
        QWidget* view = memo->viewport();
        QPoint expected = view->mapToGlobal(memo->cellRect(caret).bottomLeft() + QPoint(0, 1));
        if (!caretInView) {
            // A box too low for the third row, scrolled to the top.
            memo->setFixedHeight(memo->height() - view->height() + memo->cellRect(caret).top() - 2);
            QCoreApplication::processEvents();
            QVERIFY(!view->rect().contains(memo->cellRect(caret)));
            expected = view->mapToGlobal(view->rect().center());
        }
        const QPoint pointer = view->mapToGlobal(QPoint(40, 7));
        Shown shown;
        popupOf([&] {
            if (how == QLatin1String("shift+f10")) {
                QTest::keyClick(memo, Qt::Key_F10, Qt::ShiftModifier);
            } else if (how == QLatin1String("menu")) {
                // What Qt makes of the Menu key: a keyboard request at the middle of the box.
                QContextMenuEvent event(QContextMenuEvent::Keyboard, memo->rect().center(),
                                        memo->mapToGlobal(memo->rect().center()));
                QApplication::sendEvent(memo, &event);
            } else {
                QContextMenuEvent event(QContextMenuEvent::Mouse, view->mapFromGlobal(pointer), pointer);
                QApplication::sendEvent(view, &event);
            }
        }, shown);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(shown.captions, (QStringList {QStringLiteral("Másolás"), QStringLiteral("Az összes kijelölése")}));
        QCOMPARE(shown.at, how == QLatin1String("mouse") ? pointer : expected);
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<MenuKeysTest>(argc, argv);
}

#include "menu_keys_test.moc"
