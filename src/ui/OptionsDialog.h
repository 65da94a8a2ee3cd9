#pragma once

#include "settings/OptionsRules.h"
#include "settings/OptionsValues.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <memory>

class Engine;
class MotionTrigger;
class QLineEdit;
class QSlider;

namespace Ui {
class OptionsDialog;
class ImagePage;
class FilterPage;
class LocalFilePage;
class SerialPage;
class FtpPage;
class TelnetPage;
class MotionPage;
class WebPage;
class MqttPage;
class TimelapsePage;
} // namespace Ui

// The options dialog (frmOptions): ten tabs over every setting, OK and Abort. A non-modal,
// always-on-top window that is destroyed when it closes. Its pages come from Designer files;
// the controls that show settings are bound by their object names through SettingsTable. The
// rules live in OptionsRules and OptionsValues; this class wires the controls to them and to
// the engine.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    enum class LoadResult { Loaded, Failed, ImageFolderMissing };

    OptionsDialog(Engine& engine, const QString& programTitle, const QString& iniPath,
                  QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // The load step: settings reloaded, controls filled, the image folder checked (its message
    // shown; the caller ends the program), the folder made current and the enabling rules
    // applied. A failure shows "Possibly errors in …" and closes the dialog.
    LoadResult load();

    // The controls as they stand, as OK would copy them.
    OptionsValues values() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addPages();
    void bindControls(QWidget* page);
    void couple(QLineEdit* text, QSlider* slider, OptionsRules::Field field);
    void fill(const OptionsValues& v);
    void applyEnabling();
    void setBannerColor(std::int32_t bgr);
    void chooseBannerColor();
    void chooseFolder();
    // Shows a folder and its files; the working directory changes only on load and OK.
    void setFolder(const QString& path);
    void testFtpConnection();
    // "Logins...": the logins of the entries of the server list as typed, written at once.
    void editFtpLogins();
    // The motion tab's live view and meter follow the camera and the detector while it is open.
    void watchMotion();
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

    std::unique_ptr<Ui::OptionsDialog> ui_;
    std::unique_ptr<Ui::ImagePage> image_;
    std::unique_ptr<Ui::FilterPage> filter_;
    std::unique_ptr<Ui::LocalFilePage> localFile_;
    std::unique_ptr<Ui::SerialPage> serial_;
    std::unique_ptr<Ui::FtpPage> ftp_;
    std::unique_ptr<Ui::TelnetPage> telnet_;
    std::unique_ptr<Ui::MotionPage> motion_;
    QPointer<MotionTrigger> motionTrigger_;
    std::unique_ptr<Ui::WebPage> web_;
    std::unique_ptr<Ui::MqttPage> mqtt_;
    std::unique_ptr<Ui::TimelapsePage> timelapse_;
};
