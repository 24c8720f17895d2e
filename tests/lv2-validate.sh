#!/usr/bin/env bash
# Validates the bundle's Turtle files. JUCE's generator gives every plug-in a known set of
# errors; anything else means our own metadata broke.
set -euo pipefail
bundle=${1:?usage: lv2-validate.sh BUNDLE_DIR}
command -v lv2_validate >/dev/null || { echo "lv2_validate missing (packages lv2-dev, sordi)"; exit 1; }

report=$(lv2_validate "$bundle"/*.ttl 2>&1 || true)
# One line per error: the message and the property it names.
errors=$(printf '%s\n' "$report" | awk '/^error:/ { msg=$0; getline s; getline p; gsub(/^ +/, "", p); print msg " | " p }')

# The generator's own:
#  - doap:maintainer and doap:release on an lv2:Plugin (domain doap:Project)
#  - the UI's extensionData and optionalFeature values (ranges ExtensionData / Feature)
#  - the program preset's unlabelled, undefined "Program" property
#  - lv2:portProperty (enumeration / toggled) on choice and boolean parameters, which are
#    lv2:Parameter, not ports; hosts read them to show menus and switches
allowed='^error: Subject not in domain <http://usefulinc.com/ns/doap#Project> \| http://usefulinc.com/ns/doap#(maintainer|release)$'
allowed+='|^error: Object not in range <http://lv2plug.in/ns/lv2core#(Feature|ExtensionData)> \| .*:UI$'
allowed+='|^error: (Use of undefined property|Property <.*:Program> has no label) \| .*:Program$'
allowed+='|^error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port> \| http://lv2plug.in/ns/lv2core#portProperty$'

unexpected=$(printf '%s\n' "$errors" | grep -vE "$allowed" | grep . || true)
count=$(printf '%s\n' "$errors" | grep -c . || true)
echo "lv2_validate: $count errors, all of the framework's known kinds unless listed below"
if [ -n "$unexpected" ]; then
  echo "unexpected errors:"
  printf '%s\n' "$unexpected"
  exit 1
fi
# The generator's fixed six must still be there: if they vanish the checker itself changed.
[ "$(printf '%s\n' "$errors" | grep -cE 'doap#Project|lv2core#(Feature|ExtensionData)|:Program$')" -eq 6 ] \
  || { echo "expected the generator's six fixed errors"; printf '%s\n' "$errors"; exit 1; }
