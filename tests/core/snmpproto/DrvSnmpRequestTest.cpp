// The request configuration loader: its rejections with their exact texts, a complete file read
// back into the model, comments where the notation allows them, partial loads, and the
// working copies that keep one poll's values away from the shared configuration.
#include "core/snmpproto/DrvSnmpRequest.h"

#include "platform/AnsiText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps device type elements into a root element.
std::string Root(const std::string& content) {
    // The loader matches the root element's name without regard to ASCII case, as the "root name
    // in another case" row shows; this helper always writes it in lower case.
    return "<snmp_dlm_driver>" + content + "</snmp_dlm_driver>";
}

// Wraps request elements into a device type "a" inside a root element.
std::string Device(const std::string& content) {
    // The device_name "a" passes the non-empty name check, so every failure in a row built with
    // this helper comes from the request or variable level. Those rows keep 0 device types,
    // because a device type is dropped when anything inside it fails.
    return Root("<snmp_device device_name=\"a\">" + content + "</snmp_device>");
}

// One row of the rejection table. What labels the row in the test output. DeviceTypes counts the
// device types still in the list after the load. A load stops at the first bad device type but
// keeps the complete ones before it, so a few rows expect 1 even though the load fails.
struct TLoadCase {
    const char* What;
    std::string Text;
    // The same exact text is expected in two places: the error out-parameter and the list's
    // LoadError.
    std::string Error;   // expected error text, empty for success
    int32_t DeviceTypes; // device types kept afterwards
};

// A declaration before the root is refused even though it is well formed. Root-level errors quote
// the whole input after "XML error: ", including the CR LF.
const std::string XmlDeclaration = "<?xml version=\"1.0\"?>\r\n<snmp_dlm_driver/>";
// Each of these texts contains a root element, but the input as a whole is not exactly one
// balanced root element. The error therefore quotes the entire text.
const std::string TwoRoots = "<snmp_dlm_driver/>\n<snmp_dlm_driver/>";
const std::string CommentAfterRoot = "<snmp_dlm_driver/>\n<!-- the end -->";
const std::string Unbalanced = "<snmp_dlm_driver><snmp_dlm_driver></snmp_dlm_driver>";

// Below the root, the quoted part of an error starts where reading failed, not at the start of the
// file: "junk <snmp_device ...>" is the rest of the input after the good device type "a". With an
// empty file, nothing follows "snmp_dlm_driver expected: ".
const TLoadCase LoadCases[] = {
    {"empty root", "<snmp_dlm_driver/>", "", 0},
    {"blank root with blanks around", "\r\n\t <snmp_dlm_driver>  </snmp_dlm_driver> \r\n", "", 0},
    {"root name in another case", "<SNMP_DLM_Driver/>", "", 0},
    {"empty file", "", "XML error: snmp_dlm_driver expected: ", 0},
    {"only a comment", "<!-- nothing -->", "XML error: snmp_dlm_driver expected: ", 0},
    {"XML declaration", XmlDeclaration, "XML error: " + XmlDeclaration, 0},
    {"two roots", TwoRoots, "XML error: " + TwoRoots, 0},
    {"comment after the root", CommentAfterRoot, "XML error: " + CommentAfterRoot, 0},
    {"root is no element", "snmp_dlm_driver", "XML error: snmp_dlm_driver", 0},
    {"root unbalanced", Unbalanced, "XML error: " + Unbalanced, 0},
    {"root malformed", "<snmp_dlm_driver x=1></snmp_dlm_driver>",
     "XML error: <snmp_dlm_driver x=1></snmp_dlm_driver>", 0},
    {"root name wrong", "<snmp_driver/>", "XML error: snmp_dlm_driver expected: <snmp_driver/>", 0},
    {"device type malformed", Root("<snmp_device device_name=a/>"),
     "XML error: <snmp_device device_name=a/>", 0},
    {"device type name wrong", Root("<device device_name=\"a\"/>"),
     "snmp_device expected: <device device_name=\"a\"/>", 0},
    {"device_name with capitals", Root("<snmp_device Device_Name=\"a\"/>"),
     "device_name expected: <snmp_device Device_Name=\"a\"/>", 0},
    {"device_name empty", Root("<snmp_device device_name=''></snmp_device>"),
     "device_name expected: <snmp_device device_name=''></snmp_device>", 0},
    {"text between device types",
     Root("<snmp_device device_name=\"a\"/> junk <snmp_device device_name=\"b\"/>"),
     "XML error: junk <snmp_device device_name=\"b\"/>", 1},
    {"comment without end in the root",
     Root("<snmp_device device_name=\"a\"/><!-- open <snmp_device device_name=\"b\"/>"),
     "XML error: <!-- open <snmp_device device_name=\"b\"/>", 1},
    {"request malformed", Device("<snmp_request type=normal/>"),
     "XML error: <snmp_request type=normal/>", 0},
    {"request name wrong", Device("<request/>"), "XML: not SNMP request: <request/>", 0},
    {"request type unknown", Device("<snmp_request type=\"walk\"/>"),
     "Unknown request type: <snmp_request type=\"walk\"/>", 0},
    {"request type empty", Device("<snmp_request type=\"\"/>"),
     "Unknown request type: <snmp_request type=\"\"/>", 0},
    {"request type with blanks", Device("<snmp_request type=\" normal\"/>"),
     "Unknown request type: <snmp_request type=\" normal\"/>", 0},
    {"text between requests", Device("<snmp_request/> junk"), "XML error: junk", 0},
    {"variable malformed", Device("<snmp_request><item oid=1.3/></snmp_request>"),
     "XML error: <item oid=1.3/>", 0},
    {"text after the variables",
     Device("<snmp_request><item oid=\"1.3\"/> 7 <item/></snmp_request>"), "XML error: 7 <item/>",
     0},
    {"variable unbalanced", Device("<snmp_request><item></snmp_request>"), "XML error: <item>", 0},
};

// Each row gets a fresh list, so Count reflects that row's text alone.
TEST(RequestConfigurationLoad, RejectionsAndTheirTexts) {
    for (const TLoadCase& c : LoadCases) {
        TSNMPDeviceList list;
        // "stale" proves the out-parameter is overwritten in every case, including on success,
        // where it must become empty.
        std::string error = "stale";
        const bool loaded = list.LoadFromText(c.Text, error);
        EXPECT_EQ(loaded, c.Error.empty()) << c.What;
        EXPECT_EQ(error, c.Error) << c.What;
        EXPECT_EQ(list.LoadError, c.Error) << c.What;
        EXPECT_EQ(list.Count(), c.DeviceTypes) << c.What;
    }
}

// Everything the notation allows in one file: comments before the root and before or after
// any child, every request kind, variables of any element name, defaults, leading dots.
const char FullFile[] = R"(<!-- Plinvar request configuration -->
<!-- second comment before the root -->
<SNMP_DLM_Driver>
  <!-- before the first device type -->
  <snmp_device device_name="UPS">
    <!-- before the first request -->
    <snmp_request type="normal">
      <!-- before the first variable -->
      <item name="uptime" oid=".1.3.6.1.2.1.1.3.0" vx_address="1" defvalue="-1"
            expression="%VALUE%*0.01" set_expression="%VALUE%*100"/>
      <!-- between variables -->
      <oid name='services' oid='1.3.6.1.2.1.1.7.0' vx_address='2' Set_Expression='x'/>
      <x oid="1.3.6.1.4.1.8072.9999.1.0" vx_address="abc">ignored content</x>
      <!-- after the last variable -->
    </snmp_request>
    <snmp_request type="Values_Table" oid_counter=".1.3.6.1.2.1.2.1.0">
      <row name="count" oid="1.3.6.1.2.1.2.2.1.5.%d" vx_address="10" expression="%value%/1000"/>
      <row oid=".1.3.6.1.2.1.2.2.1.5.%d" vx_address="11" defvalue="7"/>
    </snmp_request>
    <snmp_request type="OIDS_TABLE" oid_counter="1.3.6.1.2.1.2.1.0"
                  oid_mask=".1.3.6.1.2.1.2.2.1.2.%d">
      <v oid=".1.3.6.1.2.1.2.2.1.1.1" vx_address="20"/>
    </snmp_request>
    <!-- after the last request -->
  </snmp_device>
  <snmp_device device_name="empty"/>
  <snmp_device device_name="ups"><snmp_request/></snmp_device>
  <!-- after the last device type -->
</SNMP_DLM_Driver>
)";

// Reads FullFile and checks every parsed field, including the case-insensitive lookup by device
// name.
TEST(RequestConfigurationLoad, FullFileReadsBackIntoTheModel) {
    TSNMPDeviceList list;
    std::string error = "stale";
    // ASSERT rather than EXPECT, because the Item() dereferences below need the load to have
    // succeeded.
    ASSERT_TRUE(list.LoadFromText(FullFile, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(list.LoadError, "");
    // Three device types, not two: "UPS" and "ups" differ only in case, and both are kept as
    // separate entries.
    ASSERT_EQ(list.Count(), 3);

    const TSNMPDeviceUnit& ups = *list.Item(0);
    EXPECT_EQ(ups.DeviceName, "UPS");
    // Comments between requests do not become requests. Only the three snmp_request elements
    // count.
    ASSERT_EQ(ups.Requests.Count(), 3);

    const TSNMPRequestItem& normal = *ups.Requests.Item(0);
    EXPECT_EQ(normal.Kind, TSNMPRequestItem::KindNormal);
    // A normal request carries neither a counter OID nor a mask OID.
    EXPECT_EQ(normal.OidCounter, "");
    EXPECT_EQ(normal.OidMask, "");
    // The variable element's own name is never checked, so <item>, <oid> and <x> all load as
    // variables.
    ASSERT_EQ(normal.Items.Count(), 3);
    // vx_address becomes TsAddress, with -1 when it is missing or not a number. DefValue is "0"
    // when the attribute is absent. One leading dot is dropped from the oid.
    struct TVariable {
        const char* Name;
        const char* Oid;
        int32_t TsAddress;
        const char* DefValue;
        const char* Expression;
        const char* SetExpression; // attribute names are exact: Set_Expression is not one
    };
    // Row two ignores Set_Expression because attribute names must match exactly. Row three gets -1
    // from vx_address "abc", and its element text "ignored content" is skipped.
    const TVariable expected[] = {
        {"uptime", "1.3.6.1.2.1.1.3.0", 1, "-1", "%VALUE%*0.01", "%VALUE%*100"},
        {"services", "1.3.6.1.2.1.1.7.0", 2, "0", "", ""},
        {"", "1.3.6.1.4.1.8072.9999.1.0", -1, "0", "", ""},
    };
    for (int32_t i = 0; i < 3; ++i) {
        const TRequestItemStruct& v = *normal.Items.Item(i);
        EXPECT_EQ(v.Name, expected[i].Name) << i;
        EXPECT_EQ(v.Oid, expected[i].Oid) << i;
        EXPECT_EQ(v.TsAddress, expected[i].TsAddress) << i;
        EXPECT_EQ(v.DefValue, expected[i].DefValue) << i;
        EXPECT_EQ(v.Expression, expected[i].Expression) << i;
        EXPECT_EQ(v.SetExpression, expected[i].SetExpression) << i;
        // Right after a load, CurrentValue is empty. Only ResetValues on a working copy fills it
        // from DefValue.
        EXPECT_EQ(v.CurrentValue, "") << i;
    }

    const TSNMPRequestItem& values = *ups.Requests.Item(1);
    // Request type names are matched without regard to case: "Values_Table" and "OIDS_TABLE" both
    // load.
    EXPECT_EQ(values.Kind, TSNMPRequestItem::KindValuesTable);
    // oid_counter also loses its single leading dot.
    EXPECT_EQ(values.OidCounter, "1.3.6.1.2.1.2.1.0");
    ASSERT_EQ(values.Items.Count(), 2);
    // The %d template is kept as written. The second row's leading dot is dropped like any other.
    EXPECT_EQ(values.Items.Item(0)->Oid, "1.3.6.1.2.1.2.2.1.5.%d");
    EXPECT_EQ(values.Items.Item(0)->Expression, "%value%/1000");
    EXPECT_EQ(values.Items.Item(1)->Oid, "1.3.6.1.2.1.2.2.1.5.%d");
    EXPECT_EQ(values.Items.Item(1)->DefValue, "7");

    // This table request was written with a line break inside its start tag; whitespace between
    // attributes does not matter.
    const TSNMPRequestItem& oids = *ups.Requests.Item(2);
    EXPECT_EQ(oids.Kind, TSNMPRequestItem::KindOidsTable);
    EXPECT_EQ(oids.OidCounter, "1.3.6.1.2.1.2.1.0");
    EXPECT_EQ(oids.OidMask, "1.3.6.1.2.1.2.2.1.2.%d");
    ASSERT_EQ(oids.Items.Count(), 1);
    EXPECT_EQ(oids.Items.Item(0)->Oid, "1.3.6.1.2.1.2.2.1.1.1");

    // A self-closing device type loads with no requests.
    EXPECT_EQ(list.Item(1)->DeviceName, "empty");
    EXPECT_EQ(list.Item(1)->Requests.Count(), 0);
    // A bare <snmp_request/> defaults to the normal kind and holds no variables.
    ASSERT_EQ(list.Item(2)->Requests.Count(), 1);
    EXPECT_EQ(list.Item(2)->Requests.Item(0)->Kind, TSNMPRequestItem::KindNormal);
    EXPECT_EQ(list.Item(2)->Requests.Item(0)->Items.Count(), 0);

    // The first of two device types with one name (in any ASCII case) is the one found.
    EXPECT_EQ(list.FindDeviceType("ups"), list.Item(0));
    EXPECT_EQ(list.FindDeviceType("UPS"), list.Item(0));
    EXPECT_EQ(list.FindDeviceType("Empty"), list.Item(1));
    // There is no fallback device type: an unknown name yields nullptr.
    EXPECT_EQ(list.FindDeviceType("default"), nullptr);
    EXPECT_EQ(list.FindDeviceType(""), nullptr);
}

// Shows that loading stops at the first bad device type and keeps the ones before it, and that a
// second load appends.
TEST(RequestConfigurationLoad, StopsAtTheFirstBadDeviceTypeKeepingThoseBefore) {
    const std::string text =
        Root("<snmp_device device_name=\"first\"><snmp_request><v oid=\"1.3\"/></snmp_request>"
             "</snmp_device>"
             "<snmp_device device_name=\"second\"><snmp_request/><snmp_request type=\"bulk\"/>"
             "</snmp_device>"
             "<snmp_device device_name=\"third\"/>");
    TSNMPDeviceList list;
    std::string error;
    // "second" has a good request followed by an unknown type "bulk". The whole second device type
    // is dropped, good request included, and "third" after it is never read.
    EXPECT_FALSE(list.LoadFromText(text, error));
    EXPECT_EQ(error, "Unknown request type: <snmp_request type=\"bulk\"/>");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0)->DeviceName, "first");
    // The kept device type keeps its single variable.
    EXPECT_EQ(list.Item(0)->Requests.Item(0)->Items.Count(), 1);
    EXPECT_EQ(list.FindDeviceType("second"), nullptr);
    EXPECT_EQ(list.FindDeviceType("third"), nullptr);

    // A second load appends to what is there and reports its own result.
    EXPECT_TRUE(list.LoadFromText(Root("<snmp_device device_name=\"third\"/>"), error));
    // A successful load clears the text left by the earlier failed load.
    EXPECT_EQ(error, "");
    EXPECT_EQ(list.LoadError, "");
    // Worked count: 1 kept from the failed load plus 1 appended by this one gives 2.
    EXPECT_EQ(list.Count(), 2);
}

// Shows the defaults a variable gets when attributes are missing or odd.
TEST(RequestConfigurationLoad, VariableDefaultsAndOddValues) {
    // <oid/> has no attributes at all. x has a non-numeric address and an explicitly empty
    // default. y has blanks and a sign around its address and a double leading dot. z has an
    // address too large for int32 and an oid consisting of a single dot.
    const std::string text = Device("<snmp_request>"
                                    "<oid/>"
                                    "<x vx_address=\"abc\" defvalue=\"\"/>"
                                    "<y vx_address=\" -7 \" oid=\"..1\"/>"
                                    "<z vx_address=\"99999999999\" oid=\".\"/>"
                                    "</snmp_request>");
    TSNMPDeviceList list;
    std::string error;
    ASSERT_TRUE(list.LoadFromText(text, error)) << error;
    const TRequestItemsList& items = list.Item(0)->Requests.Item(0)->Items;
    ASSERT_EQ(items.Count(), 4);
    EXPECT_EQ(items.Item(0)->DefValue, "0");
    // A missing vx_address gives -1, the same as one that cannot be read.
    EXPECT_EQ(items.Item(0)->TsAddress, -1);
    EXPECT_EQ(items.Item(0)->Oid, "");
    EXPECT_EQ(items.Item(1)->TsAddress, -1);
    EXPECT_EQ(items.Item(1)->DefValue, ""); // written empty: stays empty
    // The blanks around " -7 " are tolerated and the minus sign is kept.
    EXPECT_EQ(items.Item(2)->TsAddress, -7);
    EXPECT_EQ(items.Item(2)->Oid, ".1"); // only one leading dot is dropped
    // 99999999999 does not fit in int32_t, so the result is -1 rather than a truncated number. Its
    // oid "." becomes empty once its one dot is dropped.
    EXPECT_EQ(items.Item(3)->TsAddress, -1);
    EXPECT_EQ(items.Item(3)->Oid, "");
}

// Shows that a device name keeps its raw code-page bytes and is looked up by exact bytes outside
// ASCII.
TEST(RequestConfigurationLoad, DeviceNamesKeepTheirCodePageBytes) {
    // The name is converted into the platform's single-byte code page, and the loader stores those
    // bytes unchanged.
    const std::string name = platform::Utf8ToAnsi("Шкаф ИБП");
    TSNMPDeviceList list;
    std::string error;
    ASSERT_TRUE(list.LoadFromText(Root("<snmp_device device_name=\"" + name + "\"/>"), error));
    EXPECT_EQ(list.Item(0)->DeviceName, name);
    // An exact byte match finds the device type.
    EXPECT_EQ(list.FindDeviceType(name), list.Item(0));
    // Only ASCII letters are matched without regard to case.
    EXPECT_EQ(list.FindDeviceType(platform::AnsiUpperCase(name)), nullptr);
}

// Shows that FindByOid returns the first OID match, ignores ASCII case, and needs the whole OID to
// match.
TEST(RequestItems, FindByOidTakesTheFirstMatchIgnoringAsciiCase) {
    TRequestItemsList items;
    std::string error;
    // Variables can be loaded directly, without a request or device wrapper. The element names a,
    // b and c are arbitrary.
    ASSERT_TRUE(items.LoadFromXml("<a oid=\"1.3.6.1.X\" name=\"one\"/><b oid=\"1.3.6.1.x\" "
                                  "name=\"two\"/><c oid=\"1.3.6.2\" name=\"three\"/>",
                                  error));
    ASSERT_NE(items.FindByOid("1.3.6.1.x"), nullptr);
    // The query is lower case, yet "one" (written with a capital X) is found ahead of "two", whose
    // OID matches exactly: list order decides, not exactness.
    EXPECT_EQ(items.FindByOid("1.3.6.1.x")->Name, "one");
    EXPECT_EQ(items.FindByOid("1.3.6.2")->Name, "three");
    // A prefix of a stored OID is no match; the whole OID must match.
    EXPECT_EQ(items.FindByOid("1.3.6"), nullptr);
    // No item here has an empty OID, so the empty query matches nothing.
    EXPECT_EQ(items.FindByOid(""), nullptr);
}

// The shared configuration is never written by a poll: each poll copies its request.
TEST(RequestWorkingCopy, ValuesOfOnePollStayInItsCopy) {
    TSNMPDeviceList loaded;
    std::string error;
    ASSERT_TRUE(loaded.LoadFromText(FullFile, error)) << error;
    // Working through a const reference shows that a poll only needs read access to the shared
    // list, including FindDeviceType.
    const TSNMPDeviceList& shared = loaded;
    // "ups" finds "UPS", the first of the two device types with that name in any case, and takes
    // its normal request.
    const TSNMPRequestItem& request = *shared.FindDeviceType("ups")->Requests.Item(0);

    TSNMPRequestItem first(request);
    TSNMPRequestItem second(request);
    // ResetValues copies each DefValue into CurrentValue: "-1" for uptime, and "0" for services,
    // whose defvalue was absent.
    first.ResetValues();
    EXPECT_EQ(first.Items.Item(0)->CurrentValue, "-1");
    EXPECT_EQ(first.Items.Item(1)->CurrentValue, "0");
    first.Items.Item(0)->CurrentValue = "12345";
    // FindByOid on the copy returns the copy's item, not the shared one.
    first.Items.FindByOid("1.3.6.1.2.1.1.7.0")->CurrentValue = "72";

    // The second copy has not been reset, so its values are still empty; nothing written to first
    // reached it.
    EXPECT_EQ(second.Items.Item(0)->CurrentValue, "");
    EXPECT_EQ(request.Items.Item(0)->CurrentValue, "");
    EXPECT_EQ(request.Items.Item(1)->CurrentValue, "");
    // Resetting the second copy leaves the first copy's written values alone.
    second.ResetValues();
    EXPECT_EQ(second.Items.Item(0)->CurrentValue, "-1");
    EXPECT_EQ(first.Items.Item(0)->CurrentValue, "12345");
    EXPECT_EQ(first.Items.Item(1)->CurrentValue, "72");

    // The copy carries the whole request, not a view of it.
    ASSERT_EQ(first.Items.Count(), request.Items.Count());
    for (int32_t i = 0; i < request.Items.Count(); ++i) {
        // The items are separate objects that hold equal configuration.
        EXPECT_NE(first.Items.Item(i), request.Items.Item(i));
        EXPECT_EQ(first.Items.Item(i)->Oid, request.Items.Item(i)->Oid);
        EXPECT_EQ(first.Items.Item(i)->Expression, request.Items.Item(i)->Expression);
    }
    EXPECT_EQ(first.Kind, request.Kind);
    // A copy of an oids table request keeps its mask and its counter.
    const TSNMPRequestItem table(*shared.Item(0)->Requests.Item(2));
    EXPECT_EQ(table.OidMask, "1.3.6.1.2.1.2.2.1.2.%d");
    EXPECT_EQ(table.OidCounter, "1.3.6.1.2.1.2.1.0");
}

} // namespace
