// The tag picker of Veddomir: a modal list of the database's variables (name and routing) with a
// filter field; the chosen variable's name goes back to the caller.
#include "kernel/Veddomir.h"
#include "kernel/VeddomirDatabase.h"

#include "ui/QtSession.h"
#include "ui/QtText.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// UI texts are UTF-8 literals, each turned into a QString with fromUtf8.
constexpr const char* CaptionText = "Выбор переменной ядра...";
constexpr const char* FilterLabelText = "Фильтр:";
constexpr const char* NameColumnText = "Имя переменной";
constexpr const char* RoutingColumnText = "Маршрутизация";
constexpr const char* CountText = "Показано переменных: %1 из %2";
constexpr const char* OkButtonText = "Да";
constexpr const char* CancelButtonText = "Отмена";

// The name buffer of the caller holds 256 bytes with the terminating zero.
constexpr size_t NameBufferSize = 256;

// The rows are built once from a snapshot of the database; row i of the list and FNames[i]
// describe the same variable, since rows are never sorted, moved or removed.
class TVarNavigatorDialog : public QDialog {
public:
    TVarNavigatorDialog(const std::vector<TVariableInfo>& variables, QWidget* parent)
        : QDialog(parent) {
        setObjectName("TVarNavigatorDialog");
        setWindowTitle(QString::fromUtf8(CaptionText));

        auto* filterLabel = new QLabel(QString::fromUtf8(FilterLabelText), this);
        filterLabel->setObjectName("FilterLabel");
        FFilterEdit = new QLineEdit(this);
        FFilterEdit->setObjectName("FilterEdit");
        FFilterEdit->setClearButtonEnabled(true);
        filterLabel->setBuddy(FFilterEdit);

        FVariablesList = new QTreeWidget(this);
        FVariablesList->setObjectName("VariablesList");
        FVariablesList->setRootIsDecorated(false);
        FVariablesList->setUniformRowHeights(true);
        FVariablesList->setAllColumnsShowFocus(true);
        FVariablesList->setSelectionMode(QAbstractItemView::SingleSelection);
        FVariablesList->setHeaderLabels(
            {QString::fromUtf8(NameColumnText), QString::fromUtf8(RoutingColumnText)});
        // Rows are in database order. FNames keeps the raw code-page bytes so the returned name
        // does not pass through a QString round trip.
        for (const TVariableInfo& variable : variables) {
            auto* item = new QTreeWidgetItem(FVariablesList);
            item->setText(0, FromAnsi(variable.TagName.Get()));
            item->setText(1, FromAnsi(variable.Routing.Get()));
            FNames.push_back(variable.TagName.Get());
        }
        FVariablesList->header()->setStretchLastSection(true);
        FVariablesList->resizeColumnToContents(0);
        // The name column fits its content plus 16 pixels, but is at least 160: content 100 wide
        // gives 160, content 200 gives 216.
        FVariablesList->setColumnWidth(0, std::max(FVariablesList->columnWidth(0) + 16, 160));

        FCountLabel = new QLabel(this);
        FCountLabel->setObjectName("CountLabel");
        FOkBitBtn = new QPushButton(QString::fromUtf8(OkButtonText), this);
        FOkBitBtn->setObjectName("OkBitBtn");
        FOkBitBtn->setDefault(true);
        FCancelBitBtn = new QPushButton(QString::fromUtf8(CancelButtonText), this);
        FCancelBitBtn->setObjectName("CancelBitBtn");
        // With Cancel not auto-default, Enter in the filter field or the list triggers OK.
        FCancelBitBtn->setAutoDefault(false);

        auto* filterRow = new QHBoxLayout;
        filterRow->addWidget(filterLabel);
        filterRow->addWidget(FFilterEdit, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(FCountLabel, 1);
        buttons->addWidget(FOkBitBtn);
        buttons->addWidget(FCancelBitBtn);
        auto* column = new QVBoxLayout(this);
        column->addLayout(filterRow);
        column->addWidget(FVariablesList, 1);
        column->addLayout(buttons);
        resize(560, 420);

        // The filter is reapplied on every edit, which also re-picks the current row and refreshes
        // the count and the OK button.
        connect(FFilterEdit, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
        connect(FVariablesList, &QTreeWidget::currentItemChanged, this,
                [this] { UpdateButtons(); });
        // The clicked row is made current first, because Choose reads the current item rather than
        // the clicked one.
        connect(FVariablesList, &QTreeWidget::itemDoubleClicked, this,
                [this](QTreeWidgetItem* item) {
                    FVariablesList->setCurrentItem(item);
                    Choose();
                });
        connect(FOkBitBtn, &QPushButton::clicked, this, [this] { Choose(); });
        // Rejection makes ExecModal return something other than Accepted, so VLNavigatorDialog
        // returns 0.
        connect(FCancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);

        // The filter is empty at first, so every row is shown, the first row becomes current and
        // the label reads "N из N".
        ApplyFilter();
        FFilterEdit->setFocus();
    }

    // The chosen variable's name (code page), after the dialog ended with OK.
    const std::string& Chosen() const { return FChosen; }

private:
    // Shows the variables whose name or routing holds the filter text, letter case ignored; the
    // current row stays when it is still shown, otherwise the first shown row becomes current.
    void ApplyFilter() {
        // Trimmed, so a filter of only spaces counts as empty and shows every row.
        const QString filter = FFilterEdit->text().trimmed();
        QTreeWidgetItem* firstShown = nullptr;
        int shown = 0;
        for (int i = 0; i < FVariablesList->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = FVariablesList->topLevelItem(i);
            const bool match = filter.isEmpty() ||
                               item->text(0).contains(filter, Qt::CaseInsensitive) ||
                               item->text(1).contains(filter, Qt::CaseInsensitive);
            item->setHidden(!match);
            if (match) {
                ++shown;
                if (firstShown == nullptr)
                    firstShown = item;
            }
        }
        QTreeWidgetItem* current = FVariablesList->currentItem();
        // setCurrentItem(nullptr) when nothing matches leaves no current row.
        if (current == nullptr || current->isHidden())
            FVariablesList->setCurrentItem(firstShown);
        // With no match there is no current row and no selection, so UpdateButtons disables OK.
        if (firstShown == nullptr)
            FVariablesList->clearSelection();
        // For example, 3 matching rows out of 10 give "Показано переменных: 3 из 10".
        FCountLabel->setText(
            QString::fromUtf8(CountText).arg(shown).arg(FVariablesList->topLevelItemCount()));
        UpdateButtons();
    }

    // A current item hidden by the filter counts as none, so OK and double-click cannot choose a
    // row the user cannot see.
    QTreeWidgetItem* ShownCurrent() const {
        QTreeWidgetItem* current = FVariablesList->currentItem();
        return current != nullptr && !current->isHidden() ? current : nullptr;
    }

    void UpdateButtons() { FOkBitBtn->setEnabled(ShownCurrent() != nullptr); }

    void Choose() {
        QTreeWidgetItem* current = ShownCurrent();
        if (current == nullptr)
            return;
        // The item's top-level index is its position in FNames.
        FChosen = FNames[size_t(FVariablesList->indexOfTopLevelItem(current))];
        accept();
    }

    QLineEdit* FFilterEdit = nullptr;
    QTreeWidget* FVariablesList = nullptr;
    QLabel* FCountLabel = nullptr;
    QPushButton* FOkBitBtn = nullptr;
    QPushButton* FCancelBitBtn = nullptr;
    std::vector<std::string> FNames; // by row, as the database holds them
    std::string FChosen;
};

} // namespace

extern "C" uint16_t VLNavigatorDialog(uint32_t owner, char* name) {
    // A null buffer returns 0 without showing the dialog.
    if (name == nullptr)
        return 0;
    TQtSession session;
    TVarNavigatorDialog dialog(VeddomirVariables(), OwnerWidget(owner));
    if (ExecModal(dialog) != QDialog::Accepted)
        return 0;
    const std::string& chosen = dialog.Chosen();
    // The copy is cut at 255 bytes and always terminated: a 40-character name is copied whole.
    const size_t length = std::min(chosen.size(), NameBufferSize - 1);
    std::memcpy(name, chosen.data(), length);
    name[length] = '\0';
    return 1;
}
