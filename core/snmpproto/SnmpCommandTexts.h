// The terminal texts of the SNMP device's commands, in the code page (Windows-1251).
#pragma once

#include <string>

struct TSnmpCommandTexts {
    std::string NoVariable;      // followed by the command's address
    std::string NoSetExpression; // followed by the variable's OID
    std::string NullResult;      // the set formula gave no value
    std::string NotWritableType; // followed by the type name, OidCaption and the OID
    std::string ValueDoesNotFit; // followed by the value, TypeCaption, the type, OidCaption, OID
    std::string TypeCaption;     // " тип "
    std::string OidCaption;      // " OID = "
    std::string NoAnswer;        // followed by the client's error code and its text
    std::string AgentRefused;    // followed by the error-status, its value and index
    std::string AgentAccepted;
};

const TSnmpCommandTexts& SnmpCommandTexts();
