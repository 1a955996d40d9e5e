/*
 * A modal dialog that checks whether a device can be reached: an ICMP ping of the entered address,
 * and an SNMP v2c GET of one OID whose answer is shown as text and as hex. The dialog gathers its
 * fields as code-page text cut to 255 bytes and hands them to ReadSnmpTestVariable, which builds
 * the query and turns the reply or the failure into a TSnmpTestAnswer. The last address is kept in
 * a process-wide static: OnCreateDialog loads it into the address field, and the destructor stores
 * the edited one. InstallSnmpTestDialog makes the SNMP driver's additional-setup hook open this
 * dialog.
 */
#include "plugin/ui/snmptest/SnmpTestDialog.h"

#include "core/driver/SnmpDriver.h"
#include "core/icmp/PingHost.h"
#include "platform/AnsiText.h"
#include "snmp/Oid.h"
#include "snmp/SnmpClient.h"
#include "ui/QtSession.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The form's texts (UTF-8; the window shows them as they are).
constexpr const char* CaptionText = "Проверка связи и доступа к данным по протоколу SNMP...";
constexpr const char* AddressLabelText = "IP адрес устройства:";
constexpr const char* TimeOutLabelText = "Таймаут:";
constexpr const char* CommunityLabelText = "GET Community:";
constexpr const char* PortLabelText = "Порт:";
constexpr const char* PingGroupText = " Проверка связи по протоколу ICMP  ";
constexpr const char* PingButtonText = "Ping";
constexpr const char* ReadGroupText = " Прочитать переменную ";
constexpr const char* OidLabelText = "OID переменной:";
constexpr const char* ReadButtonText = "Читать";
constexpr const char* AnswerTextLabelText = "Строковый эквивалент ответа:";
constexpr const char* AnswerHexLabelText = "Ответ в шестнадцатеричном виде:";
constexpr const char* OkButtonText = "Да";
constexpr const char* PingUnknownText = "Результат не известен";
constexpr const char* PingFailedText = "Узел %1 не ответил на PING запрос";
constexpr const char* PingAnsweredText = "Узел %1 ответил на запрос за %2 мсек";
// Texts the read produces (stored as code-page text like every answer).
constexpr const char* EmptyValueText = "<empty>";
constexpr const char* RejectedText = "Запрос отвергнут... (Код ошибки: %s)";

// The reason shown with the code of a failed exchange, in the dialog's language; a code not
// listed here shows the client's own words.
const char* FailureReason(int32_t code) {
    // Each listed code maps to a short Russian reason, and nullptr tells the caller to fall back
    // on the client's own error text.
    switch (code) {
    case snmp::ErrorNotSentOrUndecodable:
        return "запрос не отправлен или ответ не разобран";
    case snmp::ErrorNetworkUnreachable:
        return "сеть недоступна";
    case snmp::ErrorConnectionReset:
        return "соединение сброшено узлом";
    case snmp::ErrorTimedOut:
        return "нет ответа за время таймаута";
    case snmp::ErrorPortUnreachable:
        return "узел ответил, что на порту нет агента";
    case snmp::ErrorHostUnreachable:
        return "узел недоступен";
    case snmp::ErrorSocket:
        return "ошибка сокета";
    default:
        return nullptr;
    }
}

constexpr const char* DefaultCommunity = "tarnov";
constexpr int DefaultTimeOut = 1000;
constexpr int DefaultPort = 161;
// What the fields give to the checks, in bytes of the code page.
constexpr size_t MaxFieldBytes = 255;

// The address entered the last time a dialog of this process closed (code page).
std::string& LastTestAddress() {
    // The address persists only in memory, for the life of the process, and starts as the loopback
    // address.
    static std::string address = "127.0.0.1";
    return address;
}

std::string FieldText(const QLineEdit& edit) {
    // setMaxLength counts characters, while this cut counts bytes of the converted code-page text,
    // so the limit holds in bytes.
    std::string text = ToAnsi(edit.text());
    if (text.size() > MaxFieldBytes)
        text.resize(MaxFieldBytes);
    return text;
}

QLabel* BoldLabel(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(int(MaxFieldBytes));
    return edit;
}

QSpinBox* SpinEdit(const char* name, int minimum, int maximum, int value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    // Without auto-default, pressing Enter in a field does not trigger Ping or Read; only the OK
    // button, set as the default, responds to it.
    button->setAutoDefault(false);
    return button;
}

QPlainTextEdit* Memo(const char* name, QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    return memo;
}

// The busy cursor for as long as a blocking check runs.
class TBusyCursor {
public:
    // The override cursor is restored in the destructor, so it comes back even if the check leaves
    // by an exception; copying is deleted so the restore cannot run twice.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

std::string SnmpTestHexBytes(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() * 4);
    // Each byte takes four characters, "$XX ", plus the terminator, which fits in 8.
    char digits[8];
    for (unsigned char c : bytes) {
        // For example, the bytes 0x0A and 0xFF give "$0A $FF ".
        std::snprintf(digits, sizeof(digits), "$%02X ", c);
        text += digits;
    }
    return text;
}

TSnmpTestAnswer ReadSnmpTestVariable(const std::string& address, uint16_t port, uint32_t timeoutMs,
                                     const std::string& community, const std::string& oid) {
    // The OID as the client writes it back ("1.3.6...", no leading dot), so the reply's
    // variable is found however the user wrote it; text that is no OID goes out as it is and
    // the client refuses it.
    std::string requested;
    if (!snmp::NormaliseOid(oid, requested))
        requested = oid;

    snmp::TSnmpClient client;
    // The query carries a single variable with a null value, which is the form a GET request uses;
    // the reply is cleared so no earlier variables can be matched.
    client.Query.Clear();
    client.Reply.Clear();
    client.Query.Community = community;
    client.Query.Version = snmp::SnmpVersion2c;
    client.Query.Pdu.Type = snmp::PduGetRequest;
    client.Query.AddVariable(requested, "", snmp::TagNull);
    client.TargetHost = address;
    // The client takes the port as text.
    client.TargetPort = std::to_string(port);
    client.Timeout = timeoutMs;

    TSnmpTestAnswer answer;
    if (!client.SendRequest()) {
        // The code of the exchange and a short reason in words.
        const char* reason = FailureReason(client.ErrorCode());
        // The code, a dash and the reason are converted to the code page, because answers are
        // stored as code-page text and shown through FromAnsi.
        const std::string error =
            std::to_string(client.ErrorCode()) + platform::Utf8ToAnsi(" — ") +
            (reason != nullptr ? platform::Utf8ToAnsi(reason) : client.ErrorText());
        const std::string format = platform::Utf8ToAnsi(RejectedText);
        const size_t at = format.find("%s");
        // The error text takes the place of the "%s" in the rejected-request format.
        answer.Text = format.substr(0, at) + error + format.substr(at + 2);
        return answer;
    }
    // The reply is searched under the normalised OID, which is also what was sent.
    const snmp::TVarBind* variable = client.Reply.FindVariable(requested);
    const std::string value = variable != nullptr ? variable->Value : std::string();
    // A missing variable and an empty value both show "<empty>" as text and leave the hex field
    // empty.
    answer.Text = value.empty() ? std::string(EmptyValueText) : value;
    answer.Hex = SnmpTestHexBytes(value);
    return answer;
}

TSNMPTestDialog::TSNMPTestDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TSNMPTestDialog");
    setWindowTitle(QString::fromUtf8(CaptionText));
    setFixedSize(ClientWidth, ClientHeight);

    FLabel1 = BoldLabel("Label1", AddressLabelText, this);
    FIPAddressEdit = Edit("IPAddressEdit", this);
    FLabel2 = BoldLabel("Label2", TimeOutLabelText, this);
    // The timeout is in milliseconds, from 0 to 10000; the port range 1 to 65535 fits the uint16_t
    // it is later cast to.
    FTimeOutSpinEdit = SpinEdit("TimeOutSpinEdit", 0, 10000, DefaultTimeOut, this);
    FLabel3 = BoldLabel("Label3", CommunityLabelText, this);
    FGetComunityEdit = Edit("GetComunityEdit", this);
    FGetComunityEdit->setText(QString::fromUtf8(DefaultCommunity));
    FLabel4 = BoldLabel("Label4", PortLabelText, this);
    FPortSpinEdit = SpinEdit("PortSpinEdit", 1, 65535, DefaultPort, this);

    auto* fields = new QGridLayout;
    fields->addWidget(FLabel1, 0, 0);
    fields->addWidget(FIPAddressEdit, 0, 1);
    fields->addWidget(FLabel2, 0, 2);
    fields->addWidget(FTimeOutSpinEdit, 0, 3);
    fields->addWidget(FLabel3, 1, 0);
    fields->addWidget(FGetComunityEdit, 1, 1);
    fields->addWidget(FLabel4, 1, 2);
    fields->addWidget(FPortSpinEdit, 1, 3);
    fields->setColumnStretch(1, 1);
    fields->setColumnMinimumWidth(3, 90);

    FTestPINGGrpBox = new QGroupBox(QString::fromUtf8(PingGroupText), this);
    FTestPINGGrpBox->setObjectName("TestPINGGrpBox");
    FPingResultLabel = BoldLabel("PingResultLabel", "", FTestPINGGrpBox);
    FPingResultLabel->setAlignment(Qt::AlignCenter);
    FPingResultLabel->setWordWrap(true);
    FPingBitBtn = Button("PingBitBtn", PingButtonText, FTestPINGGrpBox);
    auto* pingRow = new QHBoxLayout(FTestPINGGrpBox);
    pingRow->addWidget(FPingResultLabel, 1);
    pingRow->addWidget(FPingBitBtn);

    FReadVariableGrpBox = new QGroupBox(QString::fromUtf8(ReadGroupText), this);
    FReadVariableGrpBox->setObjectName("ReadVariableGrpBox");
    FVarOIDLabel = BoldLabel("VarOIDLabel", OidLabelText, FReadVariableGrpBox);
    FOIDEdit = Edit("OIDEdit", FReadVariableGrpBox);
    FTestReadBitBtn = Button("TestReadBitBtn", ReadButtonText, FReadVariableGrpBox);
    FReplayStrLabel = BoldLabel("ReplayStrLabel", AnswerTextLabelText, FReadVariableGrpBox);
    FReplayStrMemo = Memo("ReplayStrMemo", FReadVariableGrpBox);
    FReplayHEXLabel = BoldLabel("ReplayHEXLabel", AnswerHexLabelText, FReadVariableGrpBox);
    FReplayHEXMemo = Memo("ReplayHEXMemo", FReadVariableGrpBox);
    auto* oidRow = new QHBoxLayout;
    oidRow->addWidget(FVarOIDLabel);
    oidRow->addWidget(FOIDEdit, 1);
    oidRow->addWidget(FTestReadBitBtn);
    auto* readColumn = new QVBoxLayout(FReadVariableGrpBox);
    readColumn->addLayout(oidRow);
    readColumn->addWidget(FReplayStrLabel);
    readColumn->addWidget(FReplayStrMemo, 1);
    readColumn->addWidget(FReplayHEXLabel);
    readColumn->addWidget(FReplayHEXMemo, 1);

    FOkBitBtn = Button("OkBitBtn", OkButtonText, this);
    FOkBitBtn->setDefault(true);
    FOkBitBtn->setMinimumWidth(90);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOkBitBtn);

    auto* column = new QVBoxLayout(this);
    column->addLayout(fields);
    column->addWidget(FTestPINGGrpBox);
    column->addWidget(FReadVariableGrpBox, 1);
    column->addLayout(buttons);

    connect(FOkBitBtn, &QPushButton::clicked, this, [this] { OnOkButton(); });
    connect(FPingBitBtn, &QPushButton::clicked, this, [this] { OnPINGTest(); });
    connect(FTestReadBitBtn, &QPushButton::clicked, this, [this] { OnTestingSNMPSession(); });

    // The defaults are applied once the controls exist, replacing the empty address with the last
    // one used.
    OnCreateDialog();
}

TSNMPTestDialog::~TSNMPTestDialog() {
    // Saving the address here keeps it whichever way the dialog was closed.
    OnDestroyWindow();
}

void TSNMPTestDialog::OnCreateDialog() {
    FIPAddressEdit->setText(FromAnsi(LastTestAddress()));
    FTimeOutSpinEdit->setValue(DefaultTimeOut);
    FPingResultLabel->setText(QString::fromUtf8(PingUnknownText));
}

void TSNMPTestDialog::OnDestroyWindow() {
    LastTestAddress() = ToAnsi(FIPAddressEdit->text());
}

void TSNMPTestDialog::OnOkButton() {
    accept();
}

void TSNMPTestDialog::OnPINGTest() {
    TBusyCursor busy;
    FPingResultLabel->clear();
    // PingHost blocks the event loop, so the cleared label is painted at once rather than after
    // the ping.
    repaint();
    const std::string address = FieldText(*FIPAddressEdit);
    const uint32_t timeout = uint32_t(FTimeOutSpinEdit->value());
    const int32_t rtt = PingHost(address, timeout);
    // A negative round-trip time means the host did not answer; otherwise it fills %2 in
    // milliseconds.
    if (rtt < 0)
        FPingResultLabel->setText(QString::fromUtf8(PingFailedText).arg(FromAnsi(address)));
    else
        FPingResultLabel->setText(
            QString::fromUtf8(PingAnsweredText).arg(FromAnsi(address)).arg(rtt));
}

void TSNMPTestDialog::OnTestingSNMPSession() {
    FReplayStrMemo->clear();
    FReplayHEXMemo->clear();
    // The cleared memos are painted before the blocking read begins, so old answers never stay in
    // view during a new request.
    repaint();
    const std::string oid = FieldText(*FOIDEdit);
    const std::string community = FieldText(*FGetComunityEdit);
    const std::string address = FieldText(*FIPAddressEdit);
    const TSnmpTestAnswer answer =
        ReadSnmpTestVariable(address, uint16_t(FPortSpinEdit->value()),
                             uint32_t(FTimeOutSpinEdit->value()), community, oid);
    FReplayStrMemo->setPlainText(FromAnsi(answer.Text));
    FReplayHEXMemo->setPlainText(FromAnsi(answer.Hex));
}

void ShowSnmpTestDialog(QWidget* owner) {
    TQtSession session;
    TSNMPTestDialog dialog(owner);
    // The dialog runs modally through ExecModal while the TQtSession object is alive.
    ExecModal(dialog);
}

void InstallSnmpTestDialog() {
    // The hook receives its owner as void*, which is treated as the parent widget of the dialog.
    TSNMP_Driver::SetAdditionalSetupHook(
        [](void* owner) { ShowSnmpTestDialog(static_cast<QWidget*>(owner)); });
}
