// The SNMP command texts, written in UTF-8 and converted to the code page once.
#include "core/snmpproto/SnmpCommandTexts.h"

#include "platform/AnsiText.h"

// Returns the same object on every call, so callers may keep the reference for as long as the
// program runs.
const TSnmpCommandTexts& SnmpCommandTexts() {
    using platform::Utf8ToAnsi;
    // A function-local static set up by a lambda is initialised once, even when several threads
    // make the first call together, so each text is converted a single time.
    static const TSnmpCommandTexts texts = [] {
        TSnmpCommandTexts t;
        t.NoVariable = Utf8ToAnsi(
            "Команда не поддерживается: в обычных запросах устройства нет переменной с адресом ");
        t.NoSetExpression =
            Utf8ToAnsi("Команда не поддерживается: у переменной есть выражение чтения, но нет "
                       "выражения записи (set_expression). OID = ");
        t.NullResult = Utf8ToAnsi("выражение записи не дало значения");
        t.NotWritableType = Utf8ToAnsi("Команда не поддерживается: тип значения не записывается: ");
        t.ValueDoesNotFit = Utf8ToAnsi("Команда не поддерживается: значение ");
        t.TypeCaption = Utf8ToAnsi(" не помещается в тип ");
        // The only text with no conversion: it is ASCII alone, which has the same bytes in UTF-8
        // and in the code page.
        t.OidCaption = " OID = ";
        t.NoAnswer = Utf8ToAnsi("Агент не ответил на команду SET. Код = ");
        t.AgentRefused = Utf8ToAnsi("Агент отклонил команду SET: ");
        t.AgentAccepted = Utf8ToAnsi("Агент принял команду SET.");
        return t;
    }();
    return texts;
}
