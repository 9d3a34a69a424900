#pragma once

#include "carrier/CarrierTable.h"

#include <QPointer>
#include <QWidget>
#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace rufwerk {

class SplashForm;

// The carrier tariff window "carrier": the listed carriers of table Carrier in a grid, fields to
// add, change and delete one, and the close button that rewrites the table in display order.
// Every add, change and delete reaches the file at once. The close box only closes.
class CarrierForm final : public QWidget {
    Q_OBJECT
public:
    // The table file and its password; the window loads itself (Form_Load) here.
    CarrierForm(QString carrierDbPath, QByteArray carrierDbPassword);
    ~CarrierForm() override;

    // Handlers, public so tests drive them as the controls do.
    void LoadCarrierGrid();
    void sevGrid1_SelectCarrier(int row); // 1-based grid row
    void sevGrid1_SaveColumnWidths();
    void txtFeld_EnableButtons(int index);
    void cmdHinzufuegen_AddCarrier();
    void cmdEditieren_UpdateCarrier();
    void Command5_DeleteCarrier();
    void roCommand1_SaveAndClose();
    void Timer1_Timer();

    [[nodiscard]] qint64 CarrierRowTotal() const { return m_rowTotal; }
    [[nodiscard]] SplashForm* splash() const;

    // Controls, named as the window's inventory.
    QGroupBox* fraDatensaetze = nullptr; // object name "fraDatensätze"
    QTableWidget* sevGrid1 = nullptr;
    std::array<QLabel*, 7> lbl{};        // "lbl(0)" .. "lbl(6)"
    QLabel* lblAnzDatensaetze = nullptr; // "lblAnzDatensätze"
    QGroupBox* fraSpeichern = nullptr;
    std::array<QLineEdit*, 6> txtFeld{}; // "txtFeld(1)" .. "txtFeld(5)"; element 0 unused
    QCheckBox* Check1 = nullptr;
    QLabel* lbllfdNr = nullptr;
    QPushButton* cmdHinzufuegen = nullptr; // "cmdHinzufügen"
    QPushButton* cmdEditieren = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* roCommand1 = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* Picture1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void applyColumnWidths(const QList<int>& widths);
    [[nodiscard]] std::array<QString, 5> fieldTexts() const;
    void showFailure(const QString& error);

    CarrierTable m_table;
    qint64 m_rowTotal = 0;
    bool m_loaded = false; // the last load worked: only then may the rewrite run
    bool m_settingWidths = false;
    bool m_defaultWidthsPending = false; // no stored widths: the default shares at the first show  // column
                                         // widths set by the program are not saved
    QPointer<SplashForm> m_splash;
};

} // namespace rufwerk
