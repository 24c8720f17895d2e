#include "language/Sprak.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>

namespace sprak
{
namespace
{
const char* const kNyckel = "sprak";

// A choice the settings file refused, with the value the file still held then: it stays
// in effect in this process while the file keeps saying the same.
struct Osparat
{
    juce::String fil;
    juce::String varde;
    bool en = false;
};

std::optional<Osparat>& osparat()
{
    static std::optional<Osparat> o;
    return o;
}

juce::String cBibliotekets()
{
    juce::String namn;
    if (locale_t l = newlocale (LC_MESSAGES_MASK, "", (locale_t) nullptr))
    {
        namn = juce::String::fromUTF8 (nl_langinfo_l (_NL_LOCALE_NAME (LC_MESSAGES), l));
        freelocale (l);
    }
    // A locale that is not installed leaves the C library at "C", yet the environment
    // still names the user's language; read it in the C library's own order.
    if (namn.isEmpty() || namn == "C" || namn == "POSIX")
        for (auto* variabel : { "LC_ALL", "LC_MESSAGES", "LANG" })
            if (const char* v = std::getenv (variabel); v != nullptr && *v != 0)
                return juce::String::fromUTF8 (v);
    return namn;
}

juce::String ramverkets()
{
    // On Linux the framework switches the whole process to the environment's locale
    // and leaves it there (decimal commas in sv_SE); put the old one back.
    const char* nu = std::setlocale (LC_ALL, nullptr);
    const std::string fore = nu != nullptr ? nu : "C";
    auto s = juce::SystemStats::getDisplayLanguage();
    std::setlocale (LC_ALL, fore.c_str());
    return s;
}

void oversattTrad (juce::Component& c)
{
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        b->setButtonText (tr (b->getButtonText()));

    if (auto* l = dynamic_cast<juce::Label*> (&c))
        l->setText (tr (l->getText()), juce::dontSendNotification);

    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        for (int i = 0; i < box->getNumItems(); ++i)
            box->changeItemText (box->getItemId (i), tr (box->getItemText (i)));
        box->setTextWhenNothingSelected (tr (box->getTextWhenNothingSelected()));   // repaints only on change
        box->setTextWhenNoChoicesAvailable (tr (box->getTextWhenNoChoicesAvailable()));
        box->setText (tr (box->getText()), juce::dontSendNotification);
    }

    if (auto* t = dynamic_cast<juce::SettableTooltipClient*> (&c))
        t->setTooltip (tr (t->getTooltip()));

    for (int i = 0; i < c.getNumChildComponents(); ++i)
        if (auto* barn = c.getChildComponent (i))
            oversattTrad (*barn);
}
} // namespace

juce::PropertiesFile::Options installningar()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "VALSVERKSTAD";
    o.folderName = ".config/Grovsmedja";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

bool systemetArEngelskt()
{
    const bool svenska = cBibliotekets().startsWithIgnoreCase ("sv")
                      || ramverkets().startsWithIgnoreCase ("sv");
    return ! svenska;
}

bool& lage()
{
    static bool en = systemetArEngelskt();
    return en;
}

bool& laddat()
{
    static bool l = false;
    return l;
}

void laddaOm()
{
    // A missing, unreadable or malformed file reads as an empty value.
    juce::PropertiesFile fil (installningar());
    const auto varde = fil.getValue (kNyckel);
    auto& o = osparat();

    bool en;
    if (o && o->fil == fil.getFile().getFullPathName() && o->varde == varde)
        en = o->en;
    else
    {
        o.reset();
        en = varde == "en" ? true : varde.isNotEmpty() ? false : systemetArEngelskt();
    }

    lage();
    laddat() = true;
    lage() = en;
}

bool vaxla()
{
    const bool en = laddat() ? ! lage() : true;
    lage();
    lage() = en;
    laddat() = true;

    juce::PropertiesFile fil (installningar());
    const auto fore = fil.getValue (kNyckel);
    fil.setValue (kNyckel, en ? "en" : "sv");
    if (fil.save())
        osparat().reset();
    else
        osparat() = Osparat { fil.getFile().getFullPathName(), fore, en };
    return en;
}

juce::String tr (const juce::String& text)
{
    if (! laddat() || ! lage() || text.isEmpty())
        return text;

    const auto& k = karta();
    if (auto hit = k.find (text.toStdString()); hit != k.end())
        return hit->second;

    const auto karna = text.trim();
    if (karna.isEmpty() || karna == text)
        return text;

    auto hit = k.find (karna.toStdString());
    if (hit == k.end())
        return text;

    const int start = text.indexOf (karna);
    return text.substring (0, start) + hit->second + text.substring (start + karna.length());
}

juce::String trU (const char* text)
{
    return tr (text != nullptr ? juce::String::fromUTF8 (text) : juce::String());
}

void oversattAllt (juce::Component& c)
{
    if (laddat() && lage())
        oversattTrad (c);
}
} // namespace sprak
