#pragma once

#include <QString>

namespace rufwerk {

// Installs the collector as a systemd service. The unit file is named after the service
// ("rufwerk TK" becomes "rufwerk-tk.service", since unit names hold no blanks) and is written into
// the unit folder: RUFWERK_UNIT_DIR when set, else /etc/systemd/system. The service runs as its own
// system user in systemd's sandbox (see unitText). Installing first creates that user and the
// administrators' group with systemd-sysusers and lays out the administrators' folder and the
// service's own folder with systemd-tmpfiles (ServiceAccount.h);
// RUFWERK_SYSUSERS and RUFWERK_TMPFILES name other programs for these steps, and a unit written to
// RUFWERK_UNIT_DIR leaves them out unless they are named. When systemd runs, the manager is
// reloaded with systemctl (RUFWERK_SYSTEMCTL overrides its path).
class ServiceInstaller final {
public:
    ServiceInstaller(QString serviceName, QString programPath);

    [[nodiscard]] static QString unitFolder();
    [[nodiscard]] QString unitPath() const;
    // The unit text: Description is the service name, ExecStart the program in its program folder;
    // the service reads the administrators' folder (RUFWERK_HOME) and writes only its own folder
    // (RUFWERK_SERVICE_HOME).
    [[nodiscard]] QString unitText() const;
    // A parameter stored with a unit: its own section X-<section>, which systemd ignores.
    [[nodiscard]] static QString parameterText(const QString& section, const QString& key,
                                               const QString& value);

    // Creates the accounts, lays out the folders, then writes the unit (replacing an earlier
    // one of the same name). False, with the cause, when a step fails; no unit is written then.
    [[nodiscard]] bool install(QString* error = nullptr) const;
    // Stores a parameter with the installed unit, in its section X-<section> (systemd ignores it),
    // and reloads the manager like install.
    [[nodiscard]] bool storeParameter(const QString& section, const QString& key, const QString& value) const;
    // Removes the unit. False when there is none or it cannot be removed.
    [[nodiscard]] bool uninstall(QString* error = nullptr) const;

private:
    void reloadManager() const;

    QString m_serviceName;
    QString m_programPath;
};

} // namespace rufwerk
