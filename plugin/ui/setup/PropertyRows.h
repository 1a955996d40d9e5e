// The owner-drawn property rows of the setup dialogs: a header strip "Параметр:" / "Значение:"
// over a list whose rows are drawn in two columns aligned with it.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

class QLabel;
class QListWidget;
class TDevicePropertyList;
struct TDevicePropertyItem;

// The character that separates a row's caption from its value.
constexpr char16_t RowSeparator = 8;

// The row of one property: its caption (its name when the table has no caption for it), the
// separator, and the value as the user sees it.
QString PropertyRowText(TDevicePropertyList& table, const TDevicePropertyItem& item);

// The header strip and the list below it. The list (objectName `listName`) is what the dialogs
// fill and select in; the value column starts right of the widest caption, within bounds, and
// the "Значение:" header moves with it.
class TPropertyRowsView : public QWidget {
public:
    TPropertyRowsView(const char* listName, QWidget* parent = nullptr);

    QListWidget* List() const { return FList; }

    // Replaces every row (without repainting meanwhile); selects nothing.
    void SetRows(const QStringList& rows);
    // Replaces the text of one row.
    void SetRowText(int row, const QString& text);
    void Clear();

    // The width this view needs to show every row whole.
    int WidthForRows() const;

    // Where the value column starts, in the list viewport's coordinates.
    int ValueColumn() const { return FValueColumn; }
    // Where captions start, in the list viewport's coordinates.
    static constexpr int CaptionColumn = 6;
    // Space between the widest caption and the values, and right of the values.
    static constexpr int ColumnGap = 14;
    static constexpr int ValueMargin = 4;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceColumns();
    // The widest caption of the rows (at least the "Параметр:" header) and the widest value.
    void Widest(int& caption, int& value) const;

    QWidget* FHeader = nullptr;
    QLabel* FParameterLabel = nullptr;
    QLabel* FValueLabel = nullptr;
    QListWidget* FList = nullptr;
    int FValueColumn = 0;
};
