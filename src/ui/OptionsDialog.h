#pragma once

#include "settings/OptionsRules.h"
#include "settings/OptionsValues.h"

#include <QDialog>
#include <QHash>

class Engine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

// The options dialog (frmOptions): six tabs over every setting, OK and Abort. A non-modal,
// always-on-top window that is destroyed when it closes. The rules live in OptionsRules and
// OptionsValues; this class builds the controls and wires them to those rules and the engine.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    enum class LoadResult { Loaded, Failed, ImageFolderMissing };

    OptionsDialog(Engine& engine, const QString& programTitle, const QString& iniPath,
                  QWidget* parent = nullptr);

    // The load step: settings reloaded, controls filled, the image folder checked (its message
    // shown; the caller ends the program), the folder made current and the enabling rules
    // applied. A failure shows "Possibly errors in …" and closes the dialog.
    LoadResult load();

    // The controls as they stand, as OK would copy them.
    OptionsValues values() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildImageTab();
    QWidget* buildFilterTab();
    QWidget* buildLocalFileTab();
    QWidget* buildSerialTab();
    QWidget* buildFtpTab();
    QWidget* buildTelnetTab();
    void couple(QLineEdit* text, QSlider* slider, OptionsRules::Field field);
    void fill(const OptionsValues& v);
    void applyEnabling();
    void setBannerColor(std::int32_t bgr);
    void chooseBannerColor();
    void chooseFolder();
    // Shows a folder and its files; the working directory changes only on load and OK.
    void setFolder(const QString& path);
    void testFtpConnection();
    void ok();
    void refuse(const OptionsValues::Refusal& refusal);

    Engine& engine_;
    QString programTitle_;
    QString iniPath_;
    std::int32_t bannerColor_ = 0;
    bool syncing_ = false;
    bool ftpTestRunning_ = false;
    // The text boxes with a range check on leaving them.
    QHash<QObject*, OptionsRules::Field> ranged_;

    QTabWidget* tabs_ = nullptr;
    // Image
    QComboBox* cmbAutoCaptureInterval_ = nullptr;
    QComboBox* cmbTimeUnit_ = nullptr;
    QComboBox* cmbTsFromHour_ = nullptr;
    QComboBox* cmbTsFromMinute_ = nullptr;
    QComboBox* cmbTsToHour_ = nullptr;
    QComboBox* cmbTsToMinute_ = nullptr;
    QLineEdit* txtBannerText_ = nullptr;
    QCheckBox* chkTrBannerBack_ = nullptr;
    QPushButton* picBannerBackCol_ = nullptr;
    QCheckBox* chkInvertV_ = nullptr;
    QCheckBox* chkInvertH_ = nullptr;
    QRadioButton* optRotate_[3] = {};
    QLineEdit* txtJPEGQuality_ = nullptr;
    QSlider* sliderJPEGQuality_ = nullptr;
    QComboBox* cboxFileType_ = nullptr;
    // Filter
    QLineEdit* txtGamma_ = nullptr;
    QSlider* sliderGamma_ = nullptr;
    QLineEdit* txtBrightness_ = nullptr;
    QSlider* sliderBrightness_ = nullptr;
    QLineEdit* txtContrast_ = nullptr;
    QSlider* sliderContrast_ = nullptr;
    QCheckBox* chkInvertNegative_ = nullptr;
    QRadioButton* optColorDepth_[3] = {};
    // Local file
    QCheckBox* chkCapLocal_ = nullptr;
    QLineEdit* boxDirList_ = nullptr;
    QPushButton* cmdChooseFolder_ = nullptr;
    QListWidget* boxFileList_ = nullptr;
    QLineEdit* txtFileName_ = nullptr;
    QLineEdit* txtFileExtension_ = nullptr;
    QLineEdit* txtCounterStart_ = nullptr;
    QLineEdit* txtCounterEnd_ = nullptr;
    QLineEdit* txtCounterDigits_ = nullptr;
    QCheckBox* chkKeepCR_ = nullptr;
    // Serial port
    QCheckBox* chkCTS_ = nullptr;
    QComboBox* cboxNumber_ = nullptr;
    QComboBox* cboxSpeed_ = nullptr;
    QComboBox* cboxDBits_ = nullptr;
    QComboBox* cboxParity_ = nullptr;
    QComboBox* cboxSBits_ = nullptr;
    QLabel* lblHandshake_ = nullptr;
    QLineEdit* txtCaptureString_ = nullptr;
    QCheckBox* chkCTSAutoCapture_ = nullptr;
    // FTP
    QCheckBox* chkFTP_ = nullptr;
    QLineEdit* txtFTPServer_ = nullptr;
    QLineEdit* txtFTPPath_ = nullptr;
    QLineEdit* txtFtpFileName_ = nullptr;
    QLineEdit* txtFtpFileExtension_ = nullptr;
    QCheckBox* chkFTPFileName_ = nullptr;
    QLineEdit* txtFtpUsername_ = nullptr;
    QLineEdit* txtFtpPassword_ = nullptr;
    QLineEdit* txtFtpTimeout_ = nullptr;
    QLineEdit* txtFtpLeadChar_ = nullptr;
    QPushButton* cmdFtpTest_ = nullptr;
    QLineEdit* txtFtpCounterStart_ = nullptr;
    QLineEdit* txtFtpCounterEnd_ = nullptr;
    QLineEdit* txtFtpCounterDigits_ = nullptr;
    QCheckBox* chkFtpKeepCR_ = nullptr;
    // Telnet
    QCheckBox* chkTelnet_ = nullptr;
    QLineEdit* txtTelnetUser_ = nullptr;
    QLineEdit* txtTelnetPassword_ = nullptr;
    QLineEdit* txtTelnetPort_ = nullptr;
};
