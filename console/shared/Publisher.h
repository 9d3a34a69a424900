#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace rufwerk {

// The publisher's contact details shown on tab 4 of the main window and in the About box.
inline const QString kPublisherName = QStringLiteral("Kalvora Telekom-Software");
inline const QString kPublisherWebAddress = QStringLiteral("https://www.example.org/");
inline const QString kPublisherMailAddress = QStringLiteral("support@example.org");
inline const QString kPublisherPhone = QStringLiteral("Tel. +49 (0)30 555 0100");
inline const QString kPublisherFax = QStringLiteral("Fax +49 (0)30 555 0101");

// The publisher's logo, drawn at the given size (tab 4 and the About box show it in two sizes).
[[nodiscard]] QPixmap publisherLogo(QSize size);

} // namespace rufwerk
