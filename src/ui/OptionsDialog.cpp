#include "OptionsDialog.h"

#include "MessageBox.h"
#include "core/Engine.h"
#include "support/Failure.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <array>

namespace {

using Field = OptionsRules::Field;

const QString kStandardBanner = QStringLiteral("%DD. %MMM %YYYY %hh:%nn:%ss");

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(const char* name, const QString& text) {
    return named(new QLabel(text), name);
}

// The typing limit of a text box holds for what is typed, never for what was loaded: a longer
// loaded text raises the box's maximum length to its own length (setText would cut it), and
// every edit brings the maximum back down towards the limit, so typing never goes beyond it.
const char* const kTypingLimit = "typingLimit";

void setLoadedText(QLineEdit* box, const QString& text) {
    const int limit = box->property(kTypingLimit).toInt();
    box->setMaxLength(std::max(limit, int(text.size())));
    box->setText(text);
}

QLineEdit* textBox(const char* name, int maxLength, int widthChars = 0) {
    auto* box = named(new QLineEdit, name);
    box->setMaxLength(maxLength);
    box->setProperty(kTypingLimit, maxLength);
    QObject::connect(box, &QLineEdit::textEdited, box, [box, maxLength](const QString& text) {
        box->setMaxLength(std::max(maxLength, int(text.size())));
    });
    if (widthChars > 0)
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('0')) * widthChars +
                           16);
    return box;
}

QComboBox* list(const char* name, const QStringList& entries) {
    auto* box = named(new QComboBox, name);
    box->addItems(entries);
    return box;
}

QStringList numbers(int from, int to, int width) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0'));
    return out;
}

QSlider* slider(const char* name, int min, int max, int page) {
    auto* s = named(new QSlider(Qt::Horizontal), name);
    s->setRange(min, max);
    s->setSingleStep(1);
    s->setPageStep(page);
    s->setMinimumWidth(160);
    return s;
}

QGroupBox* frame(const char* name, const QString& title) {
    return named(new QGroupBox(title), name);
}

// The frame of a file name's counter [C]: start, end and digits with their labels, and the keep
// check box; `labels` are the object names of the three labels in that order.
QGroupBox* counterFrame(const char* name, const std::array<const char*, 3>& labels,
                        QLineEdit* start, QLineEdit* end, QLineEdit* digits, QCheckBox* keep) {
    auto* counter = frame(name, QStringLiteral("Define Counter [C] for Filename"));
    auto* grid = new QGridLayout(counter);
    grid->addWidget(start, 0, 0);
    grid->addWidget(label(labels[0], QStringLiteral("Startvalue (max. 9999)")), 0, 1);
    grid->addWidget(end, 1, 0);
    grid->addWidget(label(labels[1], QStringLiteral("Endvalue (max. 9999)")), 1, 1);
    grid->addWidget(digits, 2, 0);
    grid->addWidget(label(labels[2], QStringLiteral("Digits (max. 9)")), 2, 1);
    grid->addWidget(keep, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return counter;
}

void select(QComboBox* box, int position) {
    box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
}

void selectText(QComboBox* box, const QString& text) {
    box->setCurrentIndex(text.isEmpty() ? -1 : box->findText(text, Qt::MatchExactly));
}

QWidget* page(QLayout* layout) {
    auto* w = new QWidget;
    w->setLayout(layout);
    return w;
}

} // namespace

OptionsDialog::OptionsDialog(Engine& engine, const QString& programTitle, const QString& iniPath,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      engine_(engine), programTitle_(programTitle), iniPath_(iniPath) {
    setObjectName(QStringLiteral("frmOptions"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(programTitle + QStringLiteral(" Options"));
    build();
}

void OptionsDialog::build() {
    tabs_ = named(new QTabWidget, "SSTab1");
    tabs_->addTab(buildImageTab(), QStringLiteral("Image"));
    tabs_->addTab(buildFilterTab(), QStringLiteral("Filter"));
    tabs_->addTab(buildLocalFileTab(), QStringLiteral("Local File"));
    tabs_->addTab(buildSerialTab(), QStringLiteral("Serial Port"));
    tabs_->addTab(buildFtpTab(), QStringLiteral("FTP"));
    tabs_->addTab(buildTelnetTab(), QStringLiteral("Telnet"));

    auto* okButton = named(new QPushButton(QStringLiteral("OK")), "cmdOk");
    auto* abortButton = named(new QPushButton(QStringLiteral("Abort")), "cmdAbort");
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    connect(okButton, &QPushButton::clicked, this, &OptionsDialog::ok);
    // Esc reaches QDialog::reject, which closes like Abort.
    connect(abortButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(abortButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* OptionsDialog::buildImageTab() {
    // Capture: interval and time slot.
    cmbAutoCaptureInterval_ = list("cmbAutoCaptureInterval", numbers(0, 1440, 1));
    cmbTimeUnit_ = list("cmbTimeUnit", OptionsValues::timeUnits());
    cmbTsFromHour_ = list("cmbTsFromHour", numbers(0, 23, 2));
    cmbTsFromMinute_ = list("cmbTsFromMinute", numbers(0, 59, 2));
    cmbTsToHour_ = list("cmbTsToHour", numbers(0, 23, 2));
    cmbTsToMinute_ = list("cmbTsToMinute", numbers(0, 59, 2));
    auto* capture = frame("Frame2", QStringLiteral("Capture"));
    auto* cg = new QGridLayout(capture);
    cg->addWidget(label("Label12", QStringLiteral("Auto Capture every")), 0, 0);
    cg->addWidget(cmbAutoCaptureInterval_, 0, 1, 1, 3);
    cg->addWidget(cmbTimeUnit_, 0, 4);
    cg->addWidget(label("lblTimeSlot1", QStringLiteral("Time slot: from")), 1, 0);
    cg->addWidget(cmbTsFromHour_, 1, 1);
    cg->addWidget(label("Label27", QStringLiteral(":")), 1, 2);
    cg->addWidget(cmbTsFromMinute_, 1, 3);
    cg->addWidget(label("lblTimeSlot2", QStringLiteral("to")), 2, 0, Qt::AlignRight);
    cg->addWidget(cmbTsToHour_, 2, 1);
    cg->addWidget(label("Label28", QStringLiteral(":")), 2, 2);
    cg->addWidget(cmbTsToMinute_, 2, 3);
    cg->setColumnStretch(5, 1);

    // Banner.
    txtBannerText_ = textBox("txtBannerText", 100);
    txtBannerText_->setMinimumWidth(260);
    auto* reset = named(new QPushButton(QStringLiteral("Standard")), "cmdResetBannerText");
    connect(reset, &QPushButton::clicked, this,
            [this] { txtBannerText_->setText(kStandardBanner); });
    chkTrBannerBack_ =
        named(new QCheckBox(QStringLiteral("Transparent Background")), "chkTrBannerBack");
    picBannerBackCol_ = named(new QPushButton, "picBannerBackCol");
    picBannerBackCol_->setFixedSize(40, 22);
    connect(picBannerBackCol_, &QPushButton::clicked, this, &OptionsDialog::chooseBannerColor);
    auto* banner = frame("Frame7", QStringLiteral("Banner Text"));
    auto* bg = new QGridLayout(banner);
    bg->addWidget(txtBannerText_, 0, 0, 1, 3);
    bg->addWidget(reset, 0, 3);
    bg->addWidget(chkTrBannerBack_, 1, 0);
    bg->addWidget(picBannerBackCol_, 1, 1);
    bg->addWidget(label("Label20", QStringLiteral("Background Color")), 1, 2, 1, 2);

    // Flip, rotate, invert.
    chkInvertV_ = named(new QCheckBox(QStringLiteral("vertical")), "chkInvertV");
    chkInvertH_ = named(new QCheckBox(QStringLiteral("horizontal")), "chkInvertH");
    const char* rotateNames[] = {"optRotate(0)", "optRotate(1)", "optRotate(2)"};
    const QString rotateTexts[] = {QStringLiteral("none"), QStringLiteral("90° left"),
                                   QStringLiteral("90° right")};
    auto* flip = frame("Frame8", QStringLiteral("flip / rotate / invert"));
    auto* fg = new QGridLayout(flip);
    fg->addWidget(chkInvertV_, 0, 0);
    fg->addWidget(chkInvertH_, 1, 0);
    for (int i = 0; i < 3; ++i) {
        optRotate_[i] = named(new QRadioButton(rotateTexts[i]), rotateNames[i]);
        fg->addWidget(optRotate_[i], i, 1);
    }
    optRotate_[2]->setChecked(true);

    // JPEG quality and image type.
    sliderJPEGQuality_ = slider("sliderJPEGQuality", 1, 100, 5);
    txtJPEGQuality_ = textBox("txtJPEGQuality", 3, 4);
    couple(txtJPEGQuality_, sliderJPEGQuality_, Field::JpegQuality);
    auto* quality = frame("Frame1", QStringLiteral("JPEG Quality"));
    auto* qg = new QHBoxLayout(quality);
    qg->addWidget(sliderJPEGQuality_, 1);
    qg->addWidget(txtJPEGQuality_);
    cboxFileType_ = list("cboxFileType", ImageTypes());
    auto* type = frame("frameImgType", QStringLiteral("Image"));
    auto* tg = new QHBoxLayout(type);
    tg->addWidget(label("lblFileType", QStringLiteral("Image Type")));
    tg->addWidget(cboxFileType_, 1);

    auto* grid = new QGridLayout;
    grid->addWidget(capture, 0, 0, 1, 2);
    grid->addWidget(banner, 1, 0, 1, 2);
    grid->addWidget(flip, 2, 0, 2, 1);
    grid->addWidget(quality, 2, 1);
    grid->addWidget(type, 3, 1);
    grid->setRowStretch(4, 1);
    return page(grid);
}

QWidget* OptionsDialog::buildFilterTab() {
    // Created in the order the focus moves: row by row, slider before its text box.
    sliderGamma_ = slider("sliderGamma", 1, 100, 1);
    txtGamma_ = textBox("txtGamma", 3, 4);
    sliderBrightness_ = slider("sliderBrightness", -100, 100, 5);
    txtBrightness_ = textBox("txtBrightness", 4, 5);
    sliderContrast_ = slider("sliderContrast", -100, 100, 5);
    txtContrast_ = textBox("txtContrast", 4, 5);
    couple(txtGamma_, sliderGamma_, Field::Gamma);
    couple(txtBrightness_, sliderBrightness_, Field::Brightness);
    couple(txtContrast_, sliderContrast_, Field::Contrast);
    chkInvertNegative_ =
        named(new QCheckBox(QStringLiteral("invert (negative)")), "chkInvertNegative");

    auto* filter = frame("frmColorFilter", QStringLiteral("Color Filter"));
    auto* g = new QGridLayout(filter);
    g->addWidget(label("lblGamma", QStringLiteral("Gamma")), 0, 0);
    g->addWidget(sliderGamma_, 0, 1);
    g->addWidget(txtGamma_, 0, 2);
    g->addWidget(label("lblBrightness", QStringLiteral("Brightness")), 1, 0);
    g->addWidget(sliderBrightness_, 1, 1);
    g->addWidget(txtBrightness_, 1, 2);
    g->addWidget(label("lblContrast", QStringLiteral("Contrast")), 2, 0);
    g->addWidget(sliderContrast_, 2, 1);
    g->addWidget(txtContrast_, 2, 2);
    g->addWidget(chkInvertNegative_, 3, 0, 1, 3);
    g->setColumnStretch(1, 1);

    auto* depth = frame("lblColorDepth", QStringLiteral("Color Depth"));
    auto* d = new QVBoxLayout(depth);
    auto* note = label("lblMsgColorDepth", QStringLiteral("Note: Only 24 bit and 8 bit greyscale "
                                                          "bitmaps can be saved in jpeg format!"));
    note->setWordWrap(true);
    d->addWidget(note);
    const char* names[] = {"optColorDepth(0)", "optColorDepth(1)", "optColorDepth(2)"};
    const QString texts[] = {QStringLiteral("24 bits"), QStringLiteral("16 bits"),
                             QStringLiteral("greyscale")};
    for (int i = 0; i < 3; ++i) {
        optColorDepth_[i] = named(new QRadioButton(texts[i]), names[i]);
        d->addWidget(optColorDepth_[i]);
    }

    auto* layout = new QVBoxLayout;
    layout->addWidget(filter);
    layout->addWidget(depth);
    layout->addStretch();
    return page(layout);
}

QWidget* OptionsDialog::buildLocalFileTab() {
    chkCapLocal_ = named(new QCheckBox(QStringLiteral("Save captured Picture")), "chkCapLocal");
    connect(chkCapLocal_, &QCheckBox::toggled, this, &OptionsDialog::applyEnabling);
    // A folder field with a chooser stands in for the drive and folder lists.
    boxDirList_ = named(new QLineEdit, "boxDirList");
    boxDirList_->setReadOnly(true);
    boxDirList_->setMinimumWidth(300);
    cmdChooseFolder_ = named(new QPushButton(QStringLiteral("...")), "cmdChooseFolder");
    cmdChooseFolder_->setFixedWidth(36);
    connect(cmdChooseFolder_, &QPushButton::clicked, this, &OptionsDialog::chooseFolder);
    boxFileList_ = named(new QListWidget, "boxFileList");
    boxFileList_->setEnabled(false);
    boxFileList_->setMinimumHeight(90);

    txtFileName_ = textBox("txtFileName", 255);
    txtFileExtension_ = textBox("txtFileExtension", 255, 6);
    txtCounterStart_ = textBox("txtCounterStart", 4, 5);
    txtCounterEnd_ = textBox("txtCounterEnd", 4, 5);
    txtCounterDigits_ = textBox("txtCounterDigits", 1, 2);
    chkKeepCR_ = named(new QCheckBox(QStringLiteral("Keep last Counter Reading")), "chkKeepCR");

    auto* counter = counterFrame("Frame10", {"Label23", "Label22", "Label21"}, txtCounterStart_,
                                 txtCounterEnd_, txtCounterDigits_, chkKeepCR_);

    auto* grid = new QGridLayout;
    grid->addWidget(chkCapLocal_, 0, 0, 1, 3);
    grid->addWidget(boxDirList_, 1, 0, 1, 2);
    grid->addWidget(cmdChooseFolder_, 1, 2);
    grid->addWidget(boxFileList_, 2, 0, 1, 3);
    grid->addWidget(label("Label24", QStringLiteral("Filename")), 3, 0, 1, 3);
    grid->addWidget(txtFileName_, 4, 0);
    grid->addWidget(txtFileExtension_, 4, 1, 1, 2);
    grid->addWidget(counter, 5, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(6, 1);
    return page(grid);
}

QWidget* OptionsDialog::buildSerialTab() {
    chkCTS_ = named(new QCheckBox(QStringLiteral("Capture, if CTS goes HIGH.")), "chkCTS");
    connect(chkCTS_, &QCheckBox::toggled, this, &OptionsDialog::applyEnabling);
    QStringList ports;
    for (int i = 1; i <= 16; ++i)
        ports << QStringLiteral("COM%1").arg(i);
    cboxNumber_ = list("cboxNumber", ports);
    cboxSpeed_ = list("cboxSpeed", OptionsValues::portSpeeds());
    cboxDBits_ = list("cboxDBits", numbers(4, 8, 1));
    cboxParity_ = list("cboxParity", OptionsValues::parities());
    cboxSBits_ = list("cboxSBits", numbers(1, 2, 1));
    lblHandshake_ = label("lblHandshake", QString());
    txtCaptureString_ = textBox("txtCaptureString", 100);
    chkCTSAutoCapture_ = named(new QCheckBox(QStringLiteral("Autocapture, only if CTS is HIGH.")),
                               "chkCTSAutoCapture");
    connect(chkCTSAutoCapture_, &QCheckBox::toggled, this, &OptionsDialog::applyEnabling);

    auto* port = frame("Frame5", QStringLiteral("Serial Port Settings"));
    auto* g = new QGridLayout(port);
    g->addWidget(chkCTS_, 0, 0, 1, 3);
    const std::pair<QComboBox*, QLabel*> rows[] = {
        {cboxNumber_, label("Label1", QStringLiteral("Port Number"))},
        {cboxSpeed_, label("Label2", QStringLiteral("Port Speed"))},
        {cboxDBits_, label("Label3", QStringLiteral("Databits"))},
        {cboxParity_, label("Label4", QStringLiteral("Parity"))},
        {cboxSBits_, label("Label6", QStringLiteral("Stopbits"))},
    };
    int row = 1;
    for (const auto& [box, text] : rows) {
        g->addWidget(box, row, 0);
        g->addWidget(text, row, 1);
        ++row;
    }
    g->addWidget(lblHandshake_, row++, 0, 1, 3);
    g->addWidget(label("Label19", QStringLiteral("Capture String (max. 100 Char.)")), row++, 0, 1,
                 3);
    g->addWidget(txtCaptureString_, row++, 0, 1, 3);
    g->addWidget(chkCTSAutoCapture_, row++, 0, 1, 3);
    g->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout;
    layout->addWidget(port);
    layout->addStretch();
    return page(layout);
}

QWidget* OptionsDialog::buildFtpTab() {
    // Created in the order the focus moves, top to bottom.
    chkFTP_ = named(new QCheckBox(QStringLiteral("Send Image to FTP Server")), "chkFTP");
    connect(chkFTP_, &QCheckBox::toggled, this, &OptionsDialog::applyEnabling);
    txtFTPServer_ = textBox("txtFTPServer", 255);
    txtFTPPath_ = textBox("txtFTPPath", 255);
    txtFtpFileName_ = textBox("txtFtpFileName", 255);
    txtFtpFileExtension_ = textBox("txtFtpFileExtension", 255, 6);
    chkFTPFileName_ =
        named(new QCheckBox(QStringLiteral("Use the local Filename for FTP")), "chkFTPFileName");
    connect(chkFTPFileName_, &QCheckBox::toggled, this, &OptionsDialog::applyEnabling);
    txtFtpUsername_ = textBox("txtFtpUsername", 255);
    txtFtpPassword_ = textBox("txtFtpPassword", 255);
    txtFtpPassword_->setEchoMode(QLineEdit::Password);
    txtFtpTimeout_ = textBox("txtFtpTimeout", 3, 4);
    ranged_.insert(txtFtpTimeout_, Field::FtpTimeout);
    txtFtpTimeout_->installEventFilter(this);
    txtFtpLeadChar_ = textBox("txtFtpLeadChar", 1, 2);
    cmdFtpTest_ = named(new QPushButton(QStringLiteral("Test")), "cmdFtpTest");
    connect(cmdFtpTest_, &QPushButton::clicked, this, &OptionsDialog::testFtpConnection);

    auto* common = frame("Frame6", QStringLiteral("Common"));
    auto* g = new QGridLayout(common);
    g->addWidget(chkFTP_, 0, 0, 1, 4);
    g->addWidget(label("Label5", QStringLiteral("ftp://")), 1, 0);
    g->addWidget(txtFTPServer_, 1, 1, 1, 2);
    g->addWidget(label("Label7", QStringLiteral("FTP Server")), 1, 3);
    g->addWidget(txtFTPPath_, 2, 1, 1, 2);
    g->addWidget(label("Label8", QStringLiteral("FTP Path")), 2, 3);
    g->addWidget(txtFtpFileName_, 3, 1);
    g->addWidget(txtFtpFileExtension_, 3, 2);
    g->addWidget(label("Label9", QStringLiteral("Filename")), 3, 3);
    g->addWidget(chkFTPFileName_, 4, 1, 1, 3);
    g->addWidget(txtFtpUsername_, 5, 1, 1, 2);
    g->addWidget(label("Label10", QStringLiteral("FTP Username")), 5, 3);
    g->addWidget(txtFtpPassword_, 6, 1, 1, 2);
    g->addWidget(label("Label11", QStringLiteral("FTP Password")), 6, 3);
    g->addWidget(txtFtpTimeout_, 7, 1);
    g->addWidget(label("Label17", QStringLiteral("FTP Timeout (sec)")), 7, 3);
    g->addWidget(txtFtpLeadChar_, 8, 1);
    g->addWidget(label("Label25", QStringLiteral("File Prefix (Lead Character)")), 8, 3);
    g->addWidget(cmdFtpTest_, 9, 3, Qt::AlignRight);
    g->setColumnStretch(1, 1);

    txtFtpCounterStart_ = textBox("txtFtpCounterStart", 4, 5);
    txtFtpCounterEnd_ = textBox("txtFtpCounterEnd", 4, 5);
    txtFtpCounterDigits_ = textBox("txtFtpCounterDigits", 1, 2);
    chkFtpKeepCR_ =
        named(new QCheckBox(QStringLiteral("Keep last Counter Reading")), "chkFtpKeepCR");
    auto* counter = counterFrame("Frame3", {"Label14", "Label15", "Label16"}, txtFtpCounterStart_,
                                 txtFtpCounterEnd_, txtFtpCounterDigits_, chkFtpKeepCR_);

    auto* layout = new QVBoxLayout;
    layout->addWidget(common);
    layout->addWidget(counter);
    layout->addStretch();
    return page(layout);
}

QWidget* OptionsDialog::buildTelnetTab() {
    chkTelnet_ = named(new QCheckBox(QStringLiteral("Allow Access via Telnet")), "chkTelnet");
    auto* warning =
        label("Label29", QStringLiteral("Warning: this function is still experimental!"));
    QPalette palette = warning->palette();
    palette.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    warning->setPalette(palette);
    txtTelnetUser_ = textBox("txtTelnetUser", 255);
    txtTelnetPassword_ = textBox("txtTelnetPassword", 255);
    txtTelnetPassword_->setEchoMode(QLineEdit::Password);
    txtTelnetPort_ = textBox("txtTelnetPort", 5, 6);

    auto* telnet = frame("Frame9", QStringLiteral("Telnet Options"));
    auto* g = new QGridLayout(telnet);
    g->addWidget(chkTelnet_, 0, 0, 1, 2);
    g->addWidget(warning, 1, 0, 1, 2);
    g->addWidget(txtTelnetUser_, 2, 0);
    g->addWidget(label("Label13", QStringLiteral("Login")), 2, 1);
    g->addWidget(txtTelnetPassword_, 3, 0);
    g->addWidget(label("Label18", QStringLiteral("Password")), 3, 1);
    g->addWidget(txtTelnetPort_, 4, 0);
    g->addWidget(label("Label26", QStringLiteral("Port (Standard: 23)")), 4, 1);
    g->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout;
    layout->addWidget(telnet);
    layout->addStretch();
    return page(layout);
}

void OptionsDialog::couple(QLineEdit* text, QSlider* slider, Field field) {
    // The text box steers the slider without the slider writing back, so a typed text stays
    // as typed until the box is left.
    connect(text, &QLineEdit::textChanged, this, [this, slider, field](const QString& t) {
        if (syncing_)
            return;
        if (const std::optional<int> v = OptionsRules::sliderValueFor(field, t)) {
            syncing_ = true;
            slider->setValue(*v);
            syncing_ = false;
        }
    });
    connect(slider, &QSlider::valueChanged, this, [this, text, field](int value) {
        if (syncing_)
            return;
        syncing_ = true;
        text->setText(OptionsRules::textForSlider(field, value));
        syncing_ = false;
    });
    ranged_.insert(text, field);
    text->installEventFilter(this);
}

bool OptionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (auto it = ranged_.constFind(watched); it != ranged_.constEnd()) {
            auto* box = static_cast<QLineEdit*>(watched);
            if (const std::optional<QString> replacement =
                    OptionsRules::replacementOnLeave(it.value(), box->text()))
                box->setText(*replacement);
        }
    }
    return QDialog::eventFilter(watched, event);
}

OptionsDialog::LoadResult OptionsDialog::load() {
    try {
        engine_.loadSettings();
    } catch (const Failure& failure) {
        QApplication::beep();
        MessageBox::show(this, programTitle_,
                         QStringLiteral("Possibly errors in ") + iniPath_ +
                             QStringLiteral("\r\nError: ") + failure.description(),
                         MessageBox::Icon::Critical);
        close();
        return LoadResult::Failed;
    }
    const Settings& s = engine_.settings();
    fill(OptionsValues::fromSettings(s));
    if (!OptionsRules::DirExists(s.LocalCapturePath)) {
        MessageBox::show(this, programTitle_,
                         OptionsRules::missingImageFolderText(s.LocalCapturePath),
                         MessageBox::Icon::Critical);
        return LoadResult::ImageFolderMissing;
    }
    setFolder(s.LocalCapturePath);
    QDir::setCurrent(s.LocalCapturePath);
    applyEnabling();
    return LoadResult::Loaded;
}

void OptionsDialog::fill(const OptionsValues& v) {
    setLoadedText(txtBannerText_, v.bannerText);
    sliderJPEGQuality_->setValue(v.jpegQuality);
    setLoadedText(txtJPEGQuality_, v.jpegQualityText);
    select(cboxNumber_, v.portNumber);
    select(cboxFileType_, v.fileType);
    selectText(cboxSpeed_, v.portSpeed);
    select(cboxDBits_, v.dataBits);
    selectText(cboxParity_, v.parity);
    select(cboxSBits_, v.stopBits);
    select(cmbTsFromHour_, v.tsFromHour);
    select(cmbTsFromMinute_, v.tsFromMinute);
    select(cmbTsToHour_, v.tsToHour);
    select(cmbTsToMinute_, v.tsToMinute);
    select(cmbAutoCaptureInterval_, v.autoCaptureInterval);
    selectText(cmbTimeUnit_, v.timeUnit);
    setBannerColor(v.bannerBackgroundColor);

    chkTrBannerBack_->setChecked(v.bannerTransparent);
    chkInvertV_->setChecked(v.invertVertical);
    chkInvertH_->setChecked(v.invertHorizontal);
    chkInvertNegative_->setChecked(v.invertNegative);
    chkCapLocal_->setChecked(v.captureLocal);
    chkCTS_->setChecked(v.cts);
    chkCTSAutoCapture_->setChecked(v.ctsAutoCapture);
    chkFTP_->setChecked(v.sendFtp);
    chkTelnet_->setChecked(v.telnet);
    chkKeepCR_->setChecked(v.keepCounter);
    chkFtpKeepCR_->setChecked(v.ftpKeepCounter);
    chkFTPFileName_->setChecked(v.ftpUseLocalFileName);
    optRotate_[v.rotate]->setChecked(true);

    setLoadedText(txtFileName_, v.fileName);
    setLoadedText(txtFileExtension_, v.fileExtension);
    setLoadedText(txtFTPServer_, v.ftpServer);
    setLoadedText(txtFTPPath_, v.ftpPath);
    setLoadedText(txtFtpFileName_, v.ftpFileName);
    setLoadedText(txtFtpFileExtension_, v.ftpFileExtension);
    setLoadedText(txtFtpLeadChar_, v.ftpLeadChar);
    setLoadedText(txtFtpUsername_, v.ftpUser);
    setLoadedText(txtFtpPassword_, v.ftpPassword);
    setLoadedText(txtTelnetUser_, v.telnetUser);
    setLoadedText(txtTelnetPassword_, v.telnetPassword);
    setLoadedText(txtCaptureString_, v.captureString);
    setLoadedText(txtCounterStart_, v.counterStart);
    setLoadedText(txtCounterEnd_, v.counterEnd);
    setLoadedText(txtCounterDigits_, v.counterDigits);
    setLoadedText(txtFtpCounterStart_, v.ftpCounterStart);
    setLoadedText(txtFtpCounterEnd_, v.ftpCounterEnd);
    setLoadedText(txtFtpCounterDigits_, v.ftpCounterDigits);
    setLoadedText(txtFtpTimeout_, v.ftpTimeout);
    setLoadedText(txtTelnetPort_, v.telnetPort);

    setLoadedText(txtGamma_, v.gammaText);
    setLoadedText(txtBrightness_, v.brightnessText);
    setLoadedText(txtContrast_, v.contrastText);
    optColorDepth_[v.colorDepth]->setChecked(true);
}

OptionsValues OptionsDialog::values() const {
    const auto checkedOf = [](QRadioButton* const(&options)[3]) {
        for (int i = 0; i < 3; ++i)
            if (options[i]->isChecked())
                return i;
        return 0;
    };
    OptionsValues v;
    v.autoCaptureInterval = cmbAutoCaptureInterval_->currentIndex();
    v.timeUnit = cmbTimeUnit_->currentText();
    v.tsFromHour = cmbTsFromHour_->currentIndex();
    v.tsFromMinute = cmbTsFromMinute_->currentIndex();
    v.tsToHour = cmbTsToHour_->currentIndex();
    v.tsToMinute = cmbTsToMinute_->currentIndex();
    v.bannerText = txtBannerText_->text();
    v.bannerTransparent = chkTrBannerBack_->isChecked();
    v.bannerBackgroundColor = bannerColor_;
    v.invertVertical = chkInvertV_->isChecked();
    v.invertHorizontal = chkInvertH_->isChecked();
    v.rotate = checkedOf(optRotate_);
    v.jpegQualityText = txtJPEGQuality_->text();
    v.jpegQuality = sliderJPEGQuality_->value();
    v.fileType = cboxFileType_->currentIndex();

    v.gammaText = txtGamma_->text();
    v.gamma = sliderGamma_->value();
    v.brightnessText = txtBrightness_->text();
    v.brightness = sliderBrightness_->value();
    v.contrastText = txtContrast_->text();
    v.contrast = sliderContrast_->value();
    v.invertNegative = chkInvertNegative_->isChecked();
    v.colorDepth = checkedOf(optColorDepth_);

    v.captureLocal = chkCapLocal_->isChecked();
    v.localCapturePath = boxDirList_->text();
    v.fileName = txtFileName_->text();
    v.fileExtension = txtFileExtension_->text();
    v.counterStart = txtCounterStart_->text();
    v.counterEnd = txtCounterEnd_->text();
    v.counterDigits = txtCounterDigits_->text();
    v.keepCounter = chkKeepCR_->isChecked();

    v.cts = chkCTS_->isChecked();
    v.ctsAutoCapture = chkCTSAutoCapture_->isChecked();
    v.portNumber = cboxNumber_->currentIndex();
    v.portSpeed = cboxSpeed_->currentText();
    v.dataBits = cboxDBits_->currentIndex();
    v.parity = cboxParity_->currentText();
    v.stopBits = cboxSBits_->currentIndex();
    v.captureString = txtCaptureString_->text();

    v.sendFtp = chkFTP_->isChecked();
    v.ftpServer = txtFTPServer_->text();
    v.ftpPath = txtFTPPath_->text();
    v.ftpFileName = txtFtpFileName_->text();
    v.ftpFileExtension = txtFtpFileExtension_->text();
    v.ftpUseLocalFileName = chkFTPFileName_->isChecked();
    v.ftpUser = txtFtpUsername_->text();
    v.ftpPassword = txtFtpPassword_->text();
    v.ftpTimeout = txtFtpTimeout_->text();
    v.ftpLeadChar = txtFtpLeadChar_->text();
    v.ftpCounterStart = txtFtpCounterStart_->text();
    v.ftpCounterEnd = txtFtpCounterEnd_->text();
    v.ftpCounterDigits = txtFtpCounterDigits_->text();
    v.ftpKeepCounter = chkFtpKeepCR_->isChecked();

    v.telnet = chkTelnet_->isChecked();
    v.telnetUser = txtTelnetUser_->text();
    v.telnetPassword = txtTelnetPassword_->text();
    v.telnetPort = txtTelnetPort_->text();
    return v;
}

void OptionsDialog::applyEnabling() {
    const OptionsRules::Enabled e =
        OptionsRules::enabled({.captureLocal = chkCapLocal_->isChecked(),
                               .cts = chkCTS_->isChecked(),
                               .ctsAutoCapture = chkCTSAutoCapture_->isChecked(),
                               .sendFtp = chkFTP_->isChecked(),
                               .ftpUseLocalFileName = chkFTPFileName_->isChecked()});
    boxDirList_->setEnabled(e.folderChooser);
    cmdChooseFolder_->setEnabled(e.folderChooser);
    for (QWidget* w : std::initializer_list<QWidget*>{cboxSpeed_, cboxDBits_, cboxParity_,
                                                      cboxSBits_, txtCaptureString_})
        w->setEnabled(e.serialFormat);
    lblHandshake_->setText(e.handshake);
    for (QWidget* w : std::initializer_list<QWidget*>{chkFTPFileName_, txtFTPServer_, txtFTPPath_,
                                                      txtFtpUsername_, txtFtpPassword_,
                                                      txtFtpTimeout_, txtFtpLeadChar_})
        w->setEnabled(e.ftpFields);
    txtFtpFileName_->setEnabled(e.ftpRemoteName);
    txtFtpFileExtension_->setEnabled(e.ftpRemoteName);
}

void OptionsDialog::setBannerColor(std::int32_t bgr) {
    bannerColor_ = bgr;
    const QColor c(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    picBannerBackCol_->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid palette(mid);").arg(c.name()));
}

void OptionsDialog::chooseBannerColor() {
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, Qt::black);
    const QColor c =
        QColorDialog::getColor(Qt::black, this, QString(), QColorDialog::DontUseNativeDialog);
    if (c.isValid())
        setBannerColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void OptionsDialog::chooseFolder() {
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), boxDirList_->text());
    if (!chosen.isEmpty())
        setFolder(chosen);
}

void OptionsDialog::setFolder(const QString& path) {
    boxDirList_->setText(path);
    boxFileList_->clear();
    boxFileList_->addItems(QDir(path).entryList(QDir::Files, QDir::Name));
}

void OptionsDialog::testFtpConnection() {
    // The test waits for the server with the event loop running; a second press meanwhile
    // would start another test inside the first one.
    if (ftpTestRunning_)
        return;
    ftpTestRunning_ = true;
    cmdFtpTest_->setEnabled(false);
    const QPointer<OptionsDialog> alive(this);
    engine_.testFtpConnection(txtFTPServer_->text().trimmed(), txtFTPPath_->text().trimmed(),
                              txtFtpUsername_->text().trimmed(), txtFtpPassword_->text().trimmed());
    // Closing the dialog during the test destroys it.
    if (!alive)
        return;
    ftpTestRunning_ = false;
    cmdFtpTest_->setEnabled(true);
}

void OptionsDialog::ok() {
    const OptionsValues v = values();
    Settings& settings = engine_.settings();
    if (const std::optional<OptionsValues::Refusal> refusal = v.applyTo(settings))
        return refuse(*refusal);
    QDir::setCurrent(settings.LocalCapturePath);
    engine_.reloadCountdown();
    try {
        engine_.restartTelnet();
    } catch (const Failure&) {
        // The server then simply does not listen; the options stand.
    }
    engine_.SaveSettings();
    engine_.log(QStringLiteral("Options altered"));
    close();
}

void OptionsDialog::refuse(const OptionsValues::Refusal& refusal) {
    auto* field = findChild<QWidget*>(refusal.control);
    if (field) {
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabs_->widget(i)->isAncestorOf(field))
                tabs_->setCurrentIndex(i);
    }
    MessageBox::show(this, programTitle_, refusal.message, MessageBox::Icon::Warning);
    if (field)
        field->setFocus();
}
