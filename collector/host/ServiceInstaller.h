#pragma once

#include <QString>

namespace rufwerk {

// Installs the collector as a systemd service. The unit file is named after the service
// ("rufwerk TK" becomes "rufwerk-tk.service", since unit names hold no blanks) and is written into
// the unit folder: RUFWERK_UNIT_DIR when set, else /etc/systemd/system. When systemd runs, the
// manager is reloaded with systemctl (RUFWERK_SYSTEMCTL overrides its path).
class ServiceInstaller final {
public:
    ServiceInstaller(QString serviceName, QString programPath);

    [[nodiscard]] static QString unitFolder();
    [[nodiscard]] QString unitPath() const;
    // The unit text: Description is the service name, ExecStart the program in its program folder.
    [[nodiscard]] QString unitText() const;

    // Writes the unit (replacing an earlier one of the same name). False when it cannot.
    [[nodiscard]] bool install(QString* error = nullptr) const;
    // Stores a parameter with the installed unit, in its section X-<section> (systemd ignores it).
    [[nodiscard]] bool storeParameter(const QString& section, const QString& key, const QString& value) const;
    // Removes the unit. False when there is none or it cannot be removed.
    [[nodiscard]] bool uninstall(QString* error = nullptr) const;

private:
    void reloadManager() const;

    QString m_serviceName;
    QString m_programPath;
};

} // namespace rufwerk
