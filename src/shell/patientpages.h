#pragma once
// The patient list and patient pages 0 (new), 1 (display and edit), 2 (delete) and 3 (find),
// built on the main form. The statements live in store/records; this object only moves texts
// between widgets and rows.

#include "store/records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

class QIntValidator;
class QWidget;
class Ui_MainDialog;

namespace tavlin {

class Clock;

// The patient the pages act on; empty while none. Kept in one place so that whatever chooses
// the patient (a highlighted list row) sets it here, and pages that follow it listen.
class CurrentPatient final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    [[nodiscard]] const QString& id() const { return m_id; }
    [[nodiscard]] bool isEmpty() const { return m_id.isEmpty(); }

public slots:
    void set(const QString& userid);
    void clear() { set(QString()); }

signals:
    void changed(const QString& userid);

private:
    QString m_id;
};

class PatientPages final : public QObject {
    Q_OBJECT

public:
    // `window` parents the message boxes; `form` is its form, set up already.
    PatientPages(Ui_MainDialog& form, QWidget& window, Clock& clock, QObject* parent = nullptr);

    [[nodiscard]] CurrentPatient& current() { return m_current; }
    [[nodiscard]] const CurrentPatient& current() const { return m_current; }
    [[nodiscard]] const QStringList& columns() const { return m_columns; }
    [[nodiscard]] const QIntValidator* ageValidator() const { return m_ageValidator; }

    // Fills list row `row_num` from a patient row.
    void addOneInfo(int row_num, const QVariantList& row);

public slots:
    void refresh();         // the list, all or those matching the quick search
    void search();          // refresh, and say so when the quick search finds nobody
    void pressRow(int row); // a press on a list row chooses its patient
    void showNew();         // page 0, empty, no current patient
    void checkNew();        // pre-check of the New save
    void saveNew();
    void display();   // page 1, read-only
    void edit();      // page 1, editable
    void checkEdit(); // pre-check of the Edit save
    void saveEdit();
    void remove();   // page 2, asks, deletes
    void showFind(); // page 3, empty
    void find();
    void sortBy(int column); // a header press: by that column, the order flipped on a second press
    // The list is filled with `rows` rows (called by the filler when it ends).
    void filled(int rows);

signals:
    // A list row was pressed, or highlighted by keys; the current patient is already set.
    void rowPressed();

private:
    enum class Mode { Display, Edit };
    void setUpList();
    void showPatient(Mode mode);
    void applyMode(Mode mode);
    void reload(bool announceEmpty);
    void followSelection();
    void applySort();
    void warnIfDeliveryAfterCheck(const Patient& shown);

    Ui_MainDialog& m_form;
    QWidget& m_window;
    Clock& m_clock;
    CurrentPatient m_current;
    QStringList m_columns;
    QIntValidator* m_ageValidator = nullptr;
    int m_sortColumn = -1; // none: the store's order
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_announceEmpty = false;    // a search that finds nobody says so
    std::optional<Patient> m_loaded; // the record the edit page was filled from
};

} // namespace tavlin
