// The texts of the device cycle, written in UTF-8 and converted to the code page once.
#include "core/driver/DeviceTexts.h"

#include "platform/AnsiText.h"

// Built once, on the first call. The initializer is positional, so its order must match the field
// order of TDeviceTexts; reordering either side would swap the messages.
const TDeviceTexts& DeviceTexts() {
    using platform::Utf8ToAnsi;
    static const TDeviceTexts texts{
        Utf8ToAnsi("Потеря связи с устройством."),
        Utf8ToAnsi("Опрашивается устройство: "),
        Utf8ToAnsi("Ошибка при создании класса доступа к устройству."),
        Utf8ToAnsi("Ошибка установки соединения с устройством."),
        Utf8ToAnsi("Запрос обработан. Время обработки: %d"),
        Utf8ToAnsi("Ошибка доступа к устройству. Время обработки: %d"),
        Utf8ToAnsi("Ошибка записи в физический порт."),
        Utf8ToAnsi("Ошибка длины блока данных."),
        Utf8ToAnsi("Команда успешно обработана."),
        Utf8ToAnsi("Команда устройством не обработана."),
        Utf8ToAnsi("Интервал опроса ReqwestInterval=%d мс должен быть больше 0; устройство "
                   "опрашивается каждые 100 мс."),
    };
    return texts;
}

// Replaces only the first "%d": ("Time: %d", 250) gives "Time: 250". Text without "%d" comes back
// unchanged, and any later "%d" is left as it is.
std::string FillNumber(const std::string& text, int64_t value) {
    std::string result = text;
    const size_t at = result.find("%d");
    if (at != std::string::npos) {
        result.replace(at, 2, std::to_string(value));
    }
    return result;
}
