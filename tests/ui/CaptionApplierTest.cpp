/*
 * Builds small widget trees, applies a caption table to them and compares the texts before and
 * after. The applier is given only a table and a root widget, so what links a caption to a control
 * is the object name set here. One test covers menus, buttons and a separate tool window, and
 * switches languages on the same tree to show that a later table replaces an earlier one. The
 * other covers an options dialog with tab pages, nested group boxes and radio buttons named with
 * an index. Controls without a matching row must keep their design text.
 */
#include "ui/CaptionApplier.h"
#include "lang/CaptionTable.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Hands back the same pointer with its type kept, so a control can be created, named and stored in
// one expression.
template <typename T> T* named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QAction* addAction(QMenu* menu, const char* name, const QString& text) {
    return named(menu->addAction(text), name);
}

// A main window in miniature: menus in the menu bar, a language submenu, a tray menu, two
// buttons and a tool window of its own whose button shares a name with the main window's.
struct MainWindowFixture {
    // Must stay the first member: members are initialised in declaration order, and the widgets
    // below take this window as parent or hang off its menu bar. It also owns them, so the fixture
    // deletes nothing itself.
    QMainWindow window;
    QMenu* mnuFile = named(window.menuBar()->addMenu("&File"), "mnuFile");
    QAction* mnuExit = addAction(mnuFile, "mnuExit", "&Exit");
    QMenu* mnuExtras = named(window.menuBar()->addMenu("&Extras"), "mnuExtras");
    QMenu* mnuLanguage = named(mnuExtras->addMenu("Lan&guage"), "mnuLanguage");
    QAction* mnuGerman = addAction(mnuLanguage, "mnuGerman", "Deutsch");
    QAction* mnuEnglish = addAction(mnuLanguage, "mnuEnglish", "English");
    QAction* mnuFrench = addAction(mnuLanguage, "mnuFrench", "Français");
    QAction* mnuViewLog = addAction(mnuExtras, "mnuViewLog", "View &Log");
    // Parented to the window but not added to its menu bar, so its action is found only if the
    // applier looks beyond the bar.
    QMenu* mnBar = named(new QMenu("TrayMenu", &window), "mnBar");
    QAction* mnuBarViewLog = addAction(mnBar, "mnuBarViewLog", "View Log");
    QPushButton* cmdCapture = named(new QPushButton("Capture", &window), "cmdCapture");
    QPushButton* cmdStartStopTimer =
        named(new QPushButton("Stop Timer", &window), "cmdStartStopTimer");
    // Qt::Tool makes this a window of its own while it stays a child in the object tree. A plain
    // search through all children of the main window would therefore reach its button too.
    QWidget* logWindow = named(new QWidget(&window, Qt::Tool), "frmLog");
    QPushButton* logClose = named(new QPushButton("Close", logWindow), "cmdExit");

    MainWindowFixture() {
        // An action that is not checkable ignores setChecked, and isChecked would stay false for
        // all three languages.
        for (QAction* a : {mnuGerman, mnuEnglish, mnuFrench})
            a->setCheckable(true);
        cmdCapture->setToolTip("Capture Picture");
    }
};

TEST(CaptionApplier, TranslatesTheMainWindowAndChecksOneLanguage) {
    MainWindowFixture f;
    const CaptionTable& de = CaptionTable::forLanguage(Language::German);
    // The return value is a count. Giving the fixture another named control can change this
    // number.
    EXPECT_EQ(CaptionApplier::apply(de, &f.window), 10);

    EXPECT_EQ(f.mnuFile->title(), "&Datei");
    EXPECT_EQ(f.mnuFile->menuAction()->text(), "&Datei");
    EXPECT_EQ(f.mnuLanguage->title(), "&Sprache");
    EXPECT_EQ(f.mnuExit->text(), "&Beenden");
    EXPECT_EQ(f.mnuFrench->text(), "&Französich");
    EXPECT_EQ(f.mnuBarViewLog->text(), "&Logbuch ansehen");
    EXPECT_EQ(f.cmdCapture->text(), "Auslösen");
    // No row, no change: design captions and tooltips stay.
    EXPECT_EQ(f.cmdStartStopTimer->text(), "Stop Timer");
    EXPECT_EQ(f.cmdCapture->toolTip(), "Capture Picture");
    // The log window is a window of its own and is never translated.
    EXPECT_EQ(f.logClose->text(), "Close");

    // Reads the three states afresh on each call, in the order German, English, French.
    const auto checks = [&] {
        return std::tuple(f.mnuGerman->isChecked(), f.mnuEnglish->isChecked(),
                          f.mnuFrench->isChecked());
    };
    EXPECT_EQ(checks(), std::tuple(true, false, false));
    // French goes on top of the German texts without a reset. The check mark has to leave German
    // as well as reach French, hence the whole tuple is compared.
    CaptionApplier::apply(CaptionTable::forLanguage(Language::French), &f.window);
    EXPECT_EQ(checks(), std::tuple(false, false, true));
    // The space at the end belongs to the expected caption, so trimming captions would fail here.
    EXPECT_EQ(f.mnuViewLog->text(), "&regarder le journal ");
    CaptionApplier::apply(CaptionTable::forLanguage(Language::English), &f.window);
    EXPECT_EQ(checks(), std::tuple(false, true, false));
    EXPECT_EQ(f.mnuFile->title(), "&File");
}

TEST(CaptionApplier, OptionsDialogTabsCopiesAndFixedCaptions) {
    QDialog dialog;
    auto* tabs = named(new QTabWidget(&dialog), "SSTab1");
    // Tab indexes follow this order: 2 is the local file page and 4 the FTP page. The pages have
    // no object names, so their titles can only be reached through the tab widget.
    for (const char* t : {"Image", "Filter", "Local File", "Serial Port", "FTP", "Telnet"})
        tabs->addTab(new QWidget, t);
    QWidget* local = tabs->widget(2);
    QWidget* ftp = tabs->widget(4);
    auto* frame10 = named(new QGroupBox("Define Counter [C] for Filename", local), "Frame10");
    auto* label23 = named(new QLabel("Startvalue (max. 9999)", frame10), "Label23");
    auto* keep = named(new QCheckBox("Keep last Counter Reading", frame10), "chkKeepCR");
    // The FTP twins start out empty, so a text found in them later can only have come from the
    // table.
    auto* frame3 = named(new QGroupBox("", ftp), "Frame3");
    auto* label14 = named(new QLabel("", frame3), "Label14");
    auto* ftpKeep = named(new QCheckBox("", frame3), "chkFtpKeepCR");
    auto* invertH = named(new QCheckBox("horizontal", tabs->widget(0)), "chkInvertH");
    auto* rotate0 = named(new QRadioButton("none", tabs->widget(0)), "optRotate(0)");
    auto* depth0 = named(new QRadioButton("24 bits", tabs->widget(1)), "optColorDepth(0)");
    auto* depth2 = named(new QRadioButton("greyscale", tabs->widget(1)), "optColorDepth(2)");
    auto* abort = named(new QPushButton("Abort", &dialog), "cmdAbort");
    auto* ok = named(new QPushButton("OK", &dialog), "cmdOk");

    CaptionApplier::apply(CaptionTable::forLanguage(Language::German), &dialog);

    const QStringList tabTexts{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2),
                               tabs->tabText(3), tabs->tabText(4), tabs->tabText(5)};
    EXPECT_EQ(tabTexts, (QStringList{"Bildeigenschaften", "Filter", "Lokale Datei", "COM-Port",
                                     "FTP", "Telnet"}));
    EXPECT_EQ(frame10->title(), "Definiere Zähler [C]");
    EXPECT_EQ(frame3->title(), "Definiere Zähler [C]");
    EXPECT_EQ(label23->text(), "Startwert (max. 9999)");
    EXPECT_EQ(label14->text(), label23->text());
    EXPECT_EQ(keep->text(), "Letzten Zählerstand merken");
    EXPECT_EQ(ftpKeep->text(), keep->text());
    EXPECT_EQ(rotate0->text(), "gerade");
    EXPECT_EQ(abort->text(), "Abbruch");
    EXPECT_EQ(depth2->text(), "greyscale");
    EXPECT_EQ(invertH->text(), "horizontal");
    EXPECT_EQ(depth0->text(), "24 bits");
    EXPECT_EQ(ok->text(), "OK");
}

} // namespace
