// The base property table of every device, its captions and descriptions, edit information
// and the conversions between stored values and the editor's choice texts.
#include "core/driver/DeviceProperties.h"

#include "core/xml/TextValues.h"
#include "platform/AnsiText.h"

#include <array>
#include <string_view>

namespace {

// One row of the base table: the property name, its default value in stored form and its
// TPropertyKind, held as uint8_t to match TDevicePropertyItem::Kind.
struct TBaseProperty {
    const char* Name;
    const char* Default;
    uint8_t Kind;
};

// The table every device starts from, in this order.
constexpr std::array<TBaseProperty, 19> BaseProperties{{
    {"DeviceName", "New device", PropertyText},    {"DeviceIPAddress", "", PropertyText},
    {"DeviceAddress", "1", PropertyUnsigned},      {"IPPort", "502", PropertyUnsigned},
    {"TimeOut", "100", PropertyUnsigned},          {"RetryCount", "3", PropertyUnsigned},
    {"Enabled", "TRUE", PropertyBoolean},          {"RoutingPrefix", "VANTORELIX", PropertyText},
    {"ReqwestInterval", "2000", PropertyUnsigned}, {"PINGTimeOut", "500", PropertyUnsigned},
    {"ICMPOnConnect", "TRUE", PropertyBoolean},    {"VarConnectStateName", "", PropertyTagName},
    {"CommandStateName", "", PropertyTagName},     {"VarBlockCommand", "", PropertyTagName},
    {"RS232Port", "COM1", PropertyChoice},         {"RS232BaudRate", "9600", PropertyChoice},
    {"RS232StopBits", "0", PropertyChoice},        {"RS232ByteSize", "8", PropertyChoice},
    {"RS232Parity", "0", PropertyChoice},
}};

// A row of the text table. Rows are matched by Name, not by position, so this table's order need
// not follow BaseProperties (IPPort comes before DeviceAddress here).
struct TPropertyText {
    const char* Name;
    const char* Caption;     // UTF-8
    const char* Description; // UTF-8
};

// The texts of this module, in UTF-8; converted to the code page once, on first use.
constexpr TPropertyText PropertyTextsUtf8[] = {
    {"DeviceName", "Имя устройства:",
     "Имя контролируемого устройства. Отображается в списке устройств и служит в реперезентативных "
     "целях. Должно быть уникальным в пределах драйвера. "},
    {"DeviceIPAddress", "IP адрес устройства:",
     "TCP/IP адрес устройства. Настоящая версия поддерживает только фиксированные адреса вида "
     "192.0.2.10."},
    {"IPPort", "Используемый IP порт:",
     "Номер порта, связанного с обслуживаемым протоколом. Уточняйте номер порта в описании "
     "протокола работы с контролируемым устройством."},
    {"DeviceAddress", "Логический адрес устройства:",
     "Логический или цифровой адрес устройства. Служит для идентификации устройства в пакете "
     "Vantorelix и при работе с устройством черех шлюзы преобразования протоколов."},
    {"TimeOut", "Время ожидания ответа:",
     "Время ожидания ответа от устройства (в милисекундах). Если устройство не ответило за "
     "установленный интервал времени, связь с устройством считается потерянной."},
    {"RetryCount", "Количество попыток соединения:",
     "Количество попыток установить связь с устройством до выдачи сигнала о потере связи. При "
     "потере связи тег контроля связи будет установлен в 1."},
    {"Enabled", "Устройство активно:",
     "Флаг разрешения/запрещения работы с контролируемым устройством. Если флаг сброшен драйвер не "
     "будет опрашивать устройство и отсылать команды к этому устройству."},
    {"RoutingPrefix", "Префикс роуминга тегов:",
     "Свойство идентифицирует префикс строки роуминга. Устройству будут приписаны теги с этим "
     "префиксом и соответствующим логическим адресом устройства."},
    {"ReqwestInterval", "Частота опроса устройства:",
     "Частота опроса устройства. Драйвер будет опрашивать устройство не чаще, чем установленный "
     "интервал опроса (милисекунды)."},
    {"PINGTimeOut", "Время ожидания ответа ICMP:",
     "Интервал времени, который требуется для проверки связи по протоколу ICMP. Как правило, этот "
     "интервал значительно меньше, чем время ожидания ответа от устройства. "},
    {"ICMPOnConnect", "Использовать ICMP для проверки связи:",
     "Флаг необходимости проверять доступность устройства в сети TCP/IP посылкой пакета TCP/IP. "
     "Если устройство не доступно по ICMP связь с устройством считается потерянной."},
    {"VarConnectStateName", "Тег контроля состояния связи:",
     "Имя тега контроля состояния связи. Тег устанавливается в 1 при потере связи и автоматически "
     "сбрасывается в 0 при восстановлении связи с устройством."},
    {"CommandStateName", "Тег квитирования команд:",
     "Имя тега квитирования команд. Значения тега необходимо смотреть в сопроводительной "
     "документации к драйверу."},
    {"VarBlockCommand", "Тег управления доступом:",
     "Если значение указанного тега станет равным 1, опрос устройства и отправка ему команд будут "
     "заблокированы."},
    {"RS232Port", "Порт RS232 или логический порт:",
     "Имя логического порта или порта RS232 для доступа к устройству. При многопоточном режиме "
     "работы все устройства, связанные с одним портом будут обслужены отдельным потоком."},
    {"RS232BaudRate", "Скорость передачи по порту RS-232:",
     "Скорость передачи данных по порту RS-232. Скорость передачи данных должна быть согласована "
     "со скоростью работы контролируемого устройства."},
    {"RS232StopBits", "Количество сатртовых/стоповых бит:",
     "Количество стартовых/стоповых бит. Данный параметр должен соответствовать аналогичному "
     "параметру на стороне контролируемого устройства."},
    {"RS232ByteSize", "Размер байта при передаче по RS-232:",
     "Количество бит данных в одном байте при передаче по порту RS-232. Параметр должен быть "
     "согласован с аналогичным параметром на стороне контролируемого устройства."},
    {"RS232Parity", "Проверять четность при передаче по RS-232:",
     "Способ проверки пакета по четности бит. Параметр должен быть согласован с аналогичным "
     "параметром на стороне контролируемого устройства."},
};

// The same row after conversion to the code page. Name is copied unchanged because the names are
// plain ASCII.
struct TAnsiPropertyText {
    std::string Name;
    std::string Caption;
    std::string Description;
};

// Built on the first call only, as a function-local static, so Utf8ToAnsi runs once per row for
// the life of the process. C++ runs that initialization once even if the first calls are
// concurrent. The rows keep the order of PropertyTextsUtf8.
const std::vector<TAnsiPropertyText>& PropertyTexts() {
    static const std::vector<TAnsiPropertyText> texts = [] {
        std::vector<TAnsiPropertyText> out;
        for (const auto& text : PropertyTextsUtf8) {
            out.push_back({text.Name, platform::Utf8ToAnsi(text.Caption),
                           platform::Utf8ToAnsi(text.Description)});
        }
        return out;
    }();
    return texts;
}

// Linear search with AnsiCompareText, so "devicename" finds "DeviceName"; FindProperty, by
// contrast, trims and is case-sensitive. The pointer refers into the static vector and stays valid
// for the program's life. Returns null when no row matches.
const TAnsiPropertyText* FindPropertyText(const std::string& name) {
    for (const auto& text : PropertyTexts()) {
        if (platform::AnsiCompareText(text.Name, name) == 0) {
            return &text;
        }
    }
    return nullptr;
}

// Choice texts that GetEditInfo hands to the editor. ListChoiceToValue and ValueToDisplay rely on
// the positions in Parities, so its order is the stored numbering (None = 0 through Space = 4).
const TStringList BaudRates{"110",   "300",   "600",    "1200",   "2400",
                            "4800",  "9600",  "14400",  "19200",  "38400",
                            "56000", "57600", "115200", "128000", "256000"};
const TStringList StopBits{"1", "1.5", "2"};
const TStringList ByteSizes{"8", "7"};
const TStringList Parities{"None", "Odd", "Even", "Mark", "Space"};

// Copies values into choices and sets the index range the editor may pick: 0 to size - 1. For
// example, the 15 baud rates give 0..14 and StopBits gives 0..2.
void SetChoices(TStringList& choices, const TStringList& values, int32_t& minimum,
                int32_t& maximum) {
    choices = values;
    minimum = 0;
    maximum = int32_t(values.size()) - 1;
}

} // namespace

// The base array holds untyped pointers, so each one is cast back before delete. Every item
// inserted into the list must therefore be a TDevicePropertyItem allocated with new.
void TDevicePropertyList::FreeItem(void* item) {
    delete static_cast<TDevicePropertyItem*>(item);
}

void TDevicePropertyList::Assign(const TDevicePropertyList& source) {
    // Without this check, FreeAll would delete the source's items before they could be copied.
    if (&source == this) {
        return;
    }
    FreeAll();
    for (int32_t i = 0; i < source.Count(); ++i) {
        // Each item is deep-copied, so the two lists never share items and each frees only its
        // own.
        Insert(new TDevicePropertyItem(*source.Item(i)));
    }
}

void TDevicePropertyList::FillDefaults() {
    FreeAll();
    // Items follow the table order, which becomes the attribute order and the dialog-row order.
    // Values come through the virtual GetDefaultValue, so a derived list can change defaults
    // without redefining the table.
    for (const auto& property : BaseProperties) {
        Insert(
            new TDevicePropertyItem{property.Name, GetDefaultValue(property.Name), property.Kind});
    }
}

std::string TDevicePropertyList::GetDefaultValue(const std::string& name) {
    // Exact, case-sensitive match with no trimming. A name outside the 19 rows gives an empty
    // string, the same result as a property whose default is empty, such as DeviceIPAddress.
    for (const auto& property : BaseProperties) {
        if (name == property.Name) {
            return property.Default;
        }
    }
    return {};
}

bool TDevicePropertyList::GetEditInfo(const std::string& name, int32_t& minimum,
                                      TStringList* choices, uint8_t& kind, int32_t& maximum) {
    // The outputs are reset first, so a caller sees these values when the property is missing.
    minimum = 0;
    maximum = 2147483647;
    kind = PropertyUnsigned;
    if (choices != nullptr) {
        choices->clear();
    }
    // The kind comes from the list's own item, not from the base table, so a property added by
    // SetProperty keeps whatever kind it was given.
    const TDevicePropertyItem* item = FindProperty(name);
    if (item == nullptr) {
        return false;
    }
    kind = item->Kind;
    if (kind == PropertyBoolean) {
        minimum = 0;
        maximum = 1;
        if (choices != nullptr) {
            *choices = {"FALSE", "TRUE"};
        }
    } else if (item->Name == "IPPort") {
        minimum = 1;
        maximum = 65535;
    } else if (item->Name == "DeviceAddress") {
        minimum = 1;
        maximum = 255;
    } else if (choices != nullptr) {
        if (item->Name == "RS232Port") {
            TStringList ports;
            // Builds COM1 to COM255 anew on each call, so the range is 0..254 and index 0 is COM1.
            for (int port = 1; port <= 255; ++port) {
                ports.push_back("COM" + std::to_string(port));
            }
            SetChoices(*choices, ports, minimum, maximum);
        } else if (item->Name == "RS232BaudRate") {
            SetChoices(*choices, BaudRates, minimum, maximum);
        } else if (item->Name == "RS232StopBits") {
            SetChoices(*choices, StopBits, minimum, maximum);
        } else if (item->Name == "RS232ByteSize") {
            SetChoices(*choices, ByteSizes, minimum, maximum);
        } else if (item->Name == "RS232Parity") {
            SetChoices(*choices, Parities, minimum, maximum);
        }
    }
    return true;
}

std::string TDevicePropertyList::GetValue(const std::string& name, const std::string& def) {
    const TDevicePropertyItem* item = FindProperty(name);
    return item != nullptr ? item->Value : def;
}

int32_t TDevicePropertyList::GetIntValue(const std::string& name, int32_t def) {
    const TDevicePropertyItem* item = FindProperty(name);
    int32_t value = def;
    return item != nullptr && TryTextToInt32(item->Value, value) ? value : def;
}

bool TDevicePropertyList::GetBoolValue(const std::string& name, bool def) {
    const TDevicePropertyItem* item = FindProperty(name);
    bool value = def;
    return item != nullptr && TryTextToBool(item->Value, value) ? value : def;
}

std::string TDevicePropertyList::ListChoiceToValue(const std::string& name,
                                                   const TStringList& choices, int32_t index) {
    // Rejects both negative and too-large indexes; the size_t cast is reached only after the
    // negative check.
    if (index < 0 || size_t(index) >= choices.size()) {
        return {};
    }
    // Only the name is trimmed. Choice texts are compared exactly, so a caller's list with other
    // spellings falls through to the defaults below.
    const std::string key = platform::Trim(name);
    const std::string& choice = choices[size_t(index)];
    if (key == "RS232StopBits") {
        // Stop bits are stored as a code, not as the text: "1" gives "0", "1.5" gives "1" and "2"
        // gives "2". Any other text also gives "0".
        return choice == "1.5" ? "1" : (choice == "2" ? "2" : "0");
    }
    if (key == "RS232ByteSize") {
        // "7" is stored as "4". Every other choice, including "8", is stored as "8".
        return choice == "7" ? "4" : "8";
    }
    if (key == "RS232Parity") {
        // Parity is stored as its position in Parities, so "Even" gives "2". A text that is not in
        // the list gives "0", the same as "None".
        for (size_t i = 0; i < Parities.size(); ++i) {
            if (choice == Parities[i]) {
                return std::to_string(i);
            }
        }
        return "0";
    }
    return choice; // RS232Port, RS232BaudRate and every other property: the text itself
}

std::string TDevicePropertyList::ValueToDisplay(const std::string& name, const std::string& value) {
    const std::string key = platform::Trim(name);
    // Reverses ListChoiceToValue: "0" shows as "1" and "1" as "1.5", while "2" or any other value
    // passes unchanged.
    if (key == "RS232StopBits") {
        if (value == "0") {
            return "1";
        }
        if (value == "1") {
            return "1.5";
        }
        return value;
    }
    if (key == "RS232ByteSize") {
        // "4" shows as "7"; "8" and anything else pass through unchanged.
        return value == "4" ? "7" : value;
    }
    if (key == "RS232Parity") {
        // "3" shows as "Mark". A value that is no index of Parities, such as "7" or "", shows as
        // "None".
        for (size_t i = 0; i < Parities.size(); ++i) {
            if (value == std::to_string(i)) {
                return Parities[i];
            }
        }
        return "None";
    }
    return value;
}

bool TDevicePropertyList::GetCaption(const std::string& name, std::string& caption) {
    const TAnsiPropertyText* text = FindPropertyText(name);
    // The lookup goes through FindPropertyText, so it ignores case but does not trim the name.
    caption = text != nullptr ? text->Caption : "???";
    return text != nullptr;
}

bool TDevicePropertyList::GetDescription(const std::string& name, std::string& description) {
    const TAnsiPropertyText* text = FindPropertyText(name);
    description = text != nullptr ? text->Description : std::string();
    return text != nullptr;
}

// The base version edits nothing and always reports no change; a derived list overrides it to
// handle PropertyCustom items.
bool TDevicePropertyList::EditCustomProperty(void* /*owner*/, TDevicePropertyItem& /*item*/) {
    return false;
}

TDevicePropertyItem* TDevicePropertyList::FindProperty(const std::string& name) const {
    // Trims before comparing, so " Enabled " finds "Enabled". The comparison itself is exact, and
    // only the first match in insertion order is returned.
    const std::string key = platform::Trim(name);
    for (int32_t i = 0; i < Count(); ++i) {
        TDevicePropertyItem* item = Item(i);
        if (item->Name == key) {
            return item;
        }
    }
    return nullptr;
}

bool TDevicePropertyList::DeleteProperty(const std::string& name) {
    TDevicePropertyItem* item = FindProperty(name);
    if (item == nullptr) {
        return false;
    }
    // The position is looked up from the pointer, because FindProperty returns the item rather
    // than its index.
    AtFree(IndexOf(item));
    return true;
}

bool TDevicePropertyList::SetProperty(const std::string& name, const std::string& value,
                                      uint8_t kind) {
    const std::string key = platform::Trim(name);
    // A name made only of spaces trims to empty and is refused, so this path never creates an item
    // with an empty name.
    if (key.empty()) {
        return false;
    }
    TDevicePropertyItem* item = FindProperty(key);
    if (item == nullptr) {
        // A new item is appended after all existing ones, so it comes last in the file and in the
        // dialog.
        item = new TDevicePropertyItem{key, {}, kind};
        Insert(item);
    }
    item->Value = value;
    // Kind is overwritten on an existing item as well, so a later call can, for example, turn a
    // choice property into text.
    item->Kind = kind;
    return true;
}

bool IsStorableValue(std::string_view value) {
    // For example, abc and the empty string are storable, but a"b and a>b are not.
    return value.find_first_of("\">") == std::string_view::npos;
}
