// The plug-in's texts, written in UTF-8 and converted to the code page once.
#include "plugin/PluginTexts.h"

#include "platform/AnsiText.h"

// Returns one table for the whole process: the function-local static is built on the first call,
// so each text is converted to the code page only once, and C++ makes that first initialisation
// safe when several threads call at once.
const TPluginTexts& PluginTexts() {
    using platform::Utf8ToAnsi;
    // The texts fill TPluginTexts' fields in declaration order, so an entry added, removed or
    // moved here must match the struct's member order exactly; the ASCII-only entries are used as
    // written, without conversion.
    static const TPluginTexts texts{
        Utf8ToAnsi("Ошибка инициализации специализированных данных."),
        Utf8ToAnsi("Конфигурационный файл не найден."),
        Utf8ToAnsi("Устройству приписан пустой префикс или такого префикса нет в базе тегов."),
        Utf8ToAnsi("Слишком много динамических тегов."),
        Utf8ToAnsi("Ошибка деинициализации специализированных данных."),
        Utf8ToAnsi("Ошибка записи файла конфигурации."),
        "DLM::IntercomInterface not initialized!",
        "DLM::End of basic thread!",
        Utf8ToAnsi("DLM::Ошибка передачи данных ядру Vantorelix."),
        Utf8ToAnsi("DLM::Ошибка запуска сервера доступа к устройству."),
        Utf8ToAnsi("DLM::Тег %s содержит ошибку в строке роутинга."),
        Utf8ToAnsi("Динамический тег %s не описан в базе Vantorelix."),
        "Dynamic tag not found.",
        "Dynamic SetVariableInfo: Internal error.",
        Utf8ToAnsi("DLM::Ошибка доступа к внутреннему буферу драйвера."),
        Utf8ToAnsi("DLM::Ошибка доступа к разделяемым данным драйвера."),
        "Buffer overflow",
        "Invalid message ID or HostWindow",
        Utf8ToAnsi("DLM::Ошибка запуска потока драйвера."),
        Utf8ToAnsi("DLM::Сервер доступа к устройству не отвечает и будет перезапущен."),
        Utf8ToAnsi("Драйвер не инициализирован ядром, файл конфигурации не известен: изменения "
                   "не сохранены."),
        Utf8ToAnsi("Файл не может хранить значение свойства устройства \"%s\". Файл не "
                   "изменён."),
        Utf8ToAnsi("Файл не может хранить значение свойства устройства. Файл не изменён."),
        Utf8ToAnsi("Файл %s не записан."),
    };
    // Callers hold a reference to the static table, which lives until static destruction.
    return texts;
}
