#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IniFile;

// A camera reached over the network: an RTSP stream, an HTTP MJPEG stream or an HTTP JPEG
// snapshot URL. The URL never carries the credentials; they travel apart, to the source element.
struct NetworkCamera {
    enum class Scheme { Rtsp, Http, Unsupported };

    QString name;
    QString url;
    QString user;
    QString password;

    Scheme scheme() const;
    // RTSP over UDP when the URL asks for it with "transport=udp"; TCP otherwise.
    bool wantsUdp() const;
    // The URL as the source element opens it: without "transport=" and without credentials.
    QString sourceUrl() const;

    // The camera of `url`, credentials written into the URL ("rtsp://user:pw@host/…") moved
    // to `user` and `password` unless these are given.
    static NetworkCamera fromUrl(const QString& name, const QString& url,
                                 const QString& user = QString(),
                                 const QString& password = QString());
    // The URL without user and password, for logs, the settings file and error texts.
    static QString withoutCredentials(const QString& url);

    bool operator==(const NetworkCamera&) const = default;
};

// The network cameras the user added, kept in the settings file's [NetworkCameras] section as
// Camera<n>=<name>|<url>, CameraUser<n> and the scrambled CameraPassword<n> (n from 1).
class NetworkCameraList {
public:
    explicit NetworkCameraList(QString iniPath = QString()) : iniPath_(std::move(iniPath)) {}

    // Reads the section; entries without a name or with an unsupported URL are left out. A
    // login written into an entry's URL by hand is moved out of it, into the entry's user and
    // scrambled password keys (the file is written then), so that no password stays in clear.
    // Returns the log lines of what was moved or could not be.
    QStringList load();
    const QList<NetworkCamera>& cameras() const { return cameras_; }

    // Why `camera` cannot be added next to the cameras listed and the local devices `taken`;
    // empty when it can.
    QString refusal(const NetworkCamera& camera, const QStringList& taken) const;
    // Adds the camera and writes the section; the refusal text when it cannot be added.
    QString add(const NetworkCamera& camera, const QStringList& taken);
    // Removes the camera of this name and writes the section; false when there is none.
    bool remove(const QString& name);
    bool contains(const QString& name) const;

private:
    void save(int previousCount) const;
    static QString moveLoginOut(const IniFile& ini, int n, const NetworkCamera& camera);

    QString iniPath_;
    QList<NetworkCamera> cameras_;
};
