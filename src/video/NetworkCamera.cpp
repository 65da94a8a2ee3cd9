#include "NetworkCamera.h"

#include "settings/IniFile.h"
#include "settings/IniText.h"
#include "settings/ProfileDocument.h"
#include "support/Failure.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kSection = QStringLiteral("NetworkCameras");

QString key(const char* name, int n) {
    return QString::fromLatin1(name) + QString::number(n);
}

} // namespace

NetworkCamera::Scheme NetworkCamera::scheme() const {
    const QString s = QUrl(url).scheme().toLower();
    if (s == u"rtsp")
        return Scheme::Rtsp;
    if (s == u"http" || s == u"https")
        return Scheme::Http;
    return Scheme::Unsupported;
}

bool NetworkCamera::wantsUdp() const {
    const QUrlQuery query(QUrl(url).query());
    return query.queryItemValue(QStringLiteral("transport")).compare(u"udp", Qt::CaseInsensitive) ==
           0;
}

QString NetworkCamera::sourceUrl() const {
    QUrl u(url);
    u.setUserInfo(QString());
    if (scheme() == Scheme::Rtsp) {
        QUrlQuery query(u.query());
        query.removeAllQueryItems(QStringLiteral("transport"));
        u.setQuery(query.isEmpty() ? QString() : query.query());
    }
    return u.toString();
}

NetworkCamera NetworkCamera::fromUrl(const QString& name, const QString& url, const QString& user,
                                     const QString& password) {
    NetworkCamera c;
    c.name = name;
    const QUrl u(url.trimmed());
    c.user = user.isEmpty() ? u.userName() : user;
    c.password = password.isEmpty() ? u.password() : password;
    c.url = withoutCredentials(url.trimmed());
    return c;
}

QString NetworkCamera::withoutCredentials(const QString& url) {
    QUrl u(url);
    if (!u.isValid())
        return QStringLiteral("(invalid URL)");
    u.setUserInfo(QString());
    return u.toString();
}

QStringList NetworkCameraList::load() {
    cameras_.clear();
    QStringList notes;
    if (iniPath_.isEmpty())
        return notes;
    ProfileDocument document = ProfileDocument::load(iniPath_);
    const IniFile ini(iniPath_, document);
    for (int n = 1;; ++n) {
        const QString entry = ini.ReadEntry(kSection, key("Camera", n), QString());
        if (entry.isEmpty())
            break;
        const qsizetype bar = entry.indexOf(u'|');
        const QString url = bar < 0 ? QString() : entry.mid(bar + 1).trimmed();
        QString password = ini.ReadEntry(kSection, key("CameraPassword", n), QString());
        try {
            password = password.isEmpty()
                           ? password
                           : IniText::ScrambleText(password, IniText::scrambleKey(), false);
        } catch (const Failure&) {
            password.clear();
        }
        const NetworkCamera camera = NetworkCamera::fromUrl(
            entry.left(bar).trimmed(), url,
            ini.ReadEntry(kSection, key("CameraUser", n), QString()), password);
        if (camera.name.isEmpty() || camera.scheme() == NetworkCamera::Scheme::Unsupported ||
            contains(camera.name))
            continue;
        cameras_.append(camera);
        if (!QUrl(url).userInfo().isEmpty())
            notes << moveLoginOut(ini, n, camera);
    }
    if (document.modified()) {
        if (const std::optional<QString> why = document.save(iniPath_))
            notes << QStringLiteral("[ERROR] The settings file cannot be written: %1").arg(*why);
    }
    return notes;
}

QString NetworkCameraList::moveLoginOut(const IniFile& ini, int n, const NetworkCamera& camera) {
    QString scrambled;
    try {
        scrambled = camera.password.isEmpty()
                        ? QString()
                        : IniText::ScrambleText(camera.password, IniText::scrambleKey(), true);
    } catch (const Failure&) {
        return QStringLiteral("[ERROR] The password in the URL of network camera \"%1\" holds "
                              "characters beyond Latin-1 and cannot be stored apart: it stays in "
                              "the URL")
            .arg(camera.name);
    }
    ini.StoreEntry(kSection, key("Camera", n), camera.name + u'|' + camera.url);
    ini.StoreEntry(kSection, key("CameraUser", n), camera.user);
    ini.StoreEntry(kSection, key("CameraPassword", n), scrambled);
    return QStringLiteral("The login in the URL of network camera \"%1\" moved to CameraUser%2 "
                          "and CameraPassword%2")
        .arg(camera.name)
        .arg(n);
}

bool NetworkCameraList::contains(const QString& name) const {
    for (const NetworkCamera& c : cameras_)
        if (c.name == name)
            return true;
    return false;
}

QString NetworkCameraList::refusal(const NetworkCamera& camera, const QStringList& taken) const {
    if (camera.name.trimmed().isEmpty())
        return QStringLiteral("The camera needs a name");
    if (camera.name.contains(u'|') || camera.name.contains(u'/'))
        return QStringLiteral("A camera name cannot hold \"|\" or \"/\"");
    if (contains(camera.name) || taken.contains(camera.name))
        return QStringLiteral("A camera named \"%1\" is already listed").arg(camera.name);
    if (!QUrl(camera.url).isValid() || QUrl(camera.url).host().isEmpty() ||
        camera.scheme() == NetworkCamera::Scheme::Unsupported)
        return QStringLiteral(
            "The URL must begin with rtsp://, http:// or https:// and name a host");
    try {
        IniText::ScrambleText(camera.password, IniText::scrambleKey(), true);
    } catch (const Failure&) {
        return QStringLiteral("The password can only hold Latin-1 characters");
    }
    return QString();
}

QString NetworkCameraList::add(const NetworkCamera& camera, const QStringList& taken) {
    const QString why = refusal(camera, taken);
    if (!why.isEmpty())
        return why;
    const int previous = static_cast<int>(cameras_.size());
    cameras_.append(camera);
    save(previous);
    return QString();
}

bool NetworkCameraList::remove(const QString& name) {
    for (qsizetype i = 0; i < cameras_.size(); ++i) {
        if (cameras_[i].name == name) {
            const int previous = static_cast<int>(cameras_.size());
            cameras_.removeAt(i);
            save(previous);
            return true;
        }
    }
    return false;
}

void NetworkCameraList::save(int previousCount) const {
    if (iniPath_.isEmpty())
        return;
    ProfileDocument document = ProfileDocument::load(iniPath_);
    const IniFile ini(iniPath_, document);
    const int count = static_cast<int>(cameras_.size());
    for (int n = 1; n <= std::max(count, previousCount); ++n) {
        QString entry, user, password;
        if (n <= count) {
            const NetworkCamera& c = cameras_[n - 1];
            entry = c.name + u'|' + c.url;
            user = c.user;
            password = c.password.isEmpty()
                           ? QString()
                           : IniText::ScrambleText(c.password, IniText::scrambleKey(), true);
        }
        ini.StoreEntry(kSection, key("Camera", n), entry);
        ini.StoreEntry(kSection, key("CameraUser", n), user);
        ini.StoreEntry(kSection, key("CameraPassword", n), password);
    }
    document.save(iniPath_);
}
