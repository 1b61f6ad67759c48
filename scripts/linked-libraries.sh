#!/usr/bin/env bash
# Prints a README section naming the system libraries that the ELF binaries
# below a folder link (their NEEDED entries), with the Debian 12 package that
# holds each, read from this machine's dpkg database. scripts/release.sh
# appends it to the Linux archive's README, so the list is never written by
# hand. Usage: scripts/linked-libraries.sh FOLDER
set -euo pipefail

folder="${1:?usage: $0 FOLDER}"
cd "$folder"

binaries=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file")" = $'\x7fELF' ] && binaries+=("${file#./}")
done < <(find . -type f -print0 | sort -z)
[ ${#binaries[@]} -gt 0 ] || { echo "linked-libraries.sh: no ELF binary in $folder" >&2; exit 1; }

# "library binary" pairs, one a line.
pairs="$(for binary in "${binaries[@]}"; do
    readelf --dynamic --wide "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sed "s|\$| $binary|"
done | sort -u)"

package_of()
{
    local library="$1" path
    for path in "/usr/lib/x86_64-linux-gnu/$library" "/lib/x86_64-linux-gnu/$library"; do
        if owner="$(dpkg-query --search "$path" 2>/dev/null)"; then
            echo "${owner%%:*}"
            return
        fi
    done
    echo "linked-libraries.sh: no installed package holds $library" >&2
    exit 1
}

libraries="$(echo "$pairs" | cut -d' ' -f1 | sort -u)"
declare -A package
for library in $libraries; do
    package[$library]="$(package_of "$library")"
done

echo "## System libraries this archive needs"
echo
echo "The module and the tools link these libraries of the system; on Debian 12"
echo "they come with the packages named (\`apt install\` them where they are missing):"
echo
echo "| Library | Debian 12 package | Linked by |"
echo "|---|---|---|"
for library in $libraries; do
    users="$(echo "$pairs" | awk -v l="$library" '$1 == l { printf "%s%s", sep, $2; sep = ", " }')"
    echo "| \`$library\` | \`${package[$library]}\` | $users |"
done
echo
echo "All at once: \`apt install $(printf '%s\n' "${package[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//')\`"
