// The texts of the polling threads, written in UTF-8 and converted to the code page once.
#include "core/polling/PollingMessages.h"

#include "platform/AnsiText.h"

// Built once on the first call; the local static's initialization is thread-safe, so polling
// threads may call this together and share one object.
const TPollingMessages& PollingMessages() {
    using platform::Utf8ToAnsi;
    // Filled in the order of the struct's fields, so each text must stay at the same position as
    // its field.
    static const TPollingMessages texts{
        Utf8ToAnsi("Ошибка в имени тега блокировки доступа к устройству."),
        Utf8ToAnsi("Ошибка при инициализации данных сервера доступа к устройству."),
        Utf8ToAnsi("Ошибка при записи нового значения тега: "),
        Utf8ToAnsi("Ошибка при получении информации об обрабатываемом теге."),
        Utf8ToAnsi("Неизвестное имя сегмента для команды."),
        Utf8ToAnsi("Запись команды...."),
        Utf8ToAnsi("Время на обслуживание команды %d"),
        Utf8ToAnsi("Два устройства с одинаковыми префиксом и адресом устройства, команды получит "
                   "только одно из них: "),
    };
    return texts;
}
