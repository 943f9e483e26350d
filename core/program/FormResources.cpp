/*
 * Lists a form's Caption and ToolTipText resources from resources.ini in file order;
 * FormResourceText scans that list for one control and property.
 */
#include "core/program/FormResources.h"

#include "core/formats/CIniFile.h"
#include "core/util/MiscUtils.h"

namespace forms {

std::vector<FormResource> FormResources(const CIniFile& resources, std::string_view form) {
    std::vector<FormResource> out;
    for (const std::string& key : resources.AllSectionKeysArray(form)) {
        const std::size_t dot = key.find('.');
        // A key without a dot ends the whole list, not just that key.
        if (dot == key.npos) break;
        std::string property = key.substr(dot + 1);
        if (property != kCaptionProperty && property != kToolTipProperty) continue;
        out.push_back(FormResource{key.substr(0, dot), std::move(property), resources.Value(form, key)});
    }
    return out;
}

std::string FormResourceText(const CIniFile& resources, std::string_view form, std::string_view control,
                             std::string_view property) {
    std::string text;
    for (FormResource& r : FormResources(resources, form))
        if (r.property == property && text::EqualsIgnoreCase(r.control, control)) text = std::move(r.text);
    return text;
}

}  // namespace forms
