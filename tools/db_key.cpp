// Build-time helper of scripts/dbshell: writes the statements that give a database file
// of the program folder its key, taken from the same hidden values (built-in defaults and
// environment overrides) as the programs, so that nobody decodes character codes by hand.
//
//   rufwerk_db_key <file>      (stdout must not be a terminal: the key is a secret)
//
// The file is named as in the program folder: "stadat.mdb", "Carrier1.mdb", "mdb.bin" or a month
// file "MMYYYYtk.mdb" / "MMYYYYtk.001" to ".009". The output silences the shell's answer to the
// key statement, so what follows it reads as if the file had no key.

#include "HiddenValues.h"

#include <QByteArray>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

std::optional<QByteArray> passwordFor(const QString& fileName, const rufwerk::HiddenValues& hidden)
{
    static const QRegularExpression monthFile(QStringLiteral("^[0-9]{6}tk\\.(mdb|00[1-9])$"));
    if (fileName == QLatin1String("stadat.mdb"))
        return hidden.StadatDbPassword;
    if (fileName == QLatin1String("Carrier1.mdb"))
        return hidden.CarrierDbPassword;
    if (fileName == QLatin1String("mdb.bin") || monthFile.match(fileName).hasMatch())
        return hidden.MonthFileDbPassword;
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: rufwerk_db_key <database file>  (scripts/dbshell runs it)\n", stderr);
        return 2;
    }
    if (isatty(STDOUT_FILENO)) {
        std::fputs(
            "rufwerk_db_key: the key is not shown on a terminal; scripts/dbshell feeds it to the query shell\n",
            stderr);
        return 2;
    }
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).fileName();
    const std::optional<QByteArray> password = passwordFor(name, rufwerk::HiddenValues::build());
    if (!password) {
        std::fprintf(
            stderr,
            "rufwerk_db_key: no key known for \"%s\": stadat.mdb, Carrier1.mdb, mdb.bin and the month "
            "files MMYYYYtk.mdb, MMYYYYtk.001 to .009 have one\n",
            argv[1]);
        return 1;
    }
    QByteArray quoted = *password;
    quoted.replace('\'', "''");
    const QByteArray statements = ".output /dev/null\nPRAGMA key='" + quoted + "';\n.output\n";
    return std::fwrite(statements.constData(), 1, size_t(statements.size()), stdout) ==
                   size_t(statements.size())
               ? 0
               : 1;
}
