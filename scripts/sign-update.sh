#!/usr/bin/env bash
# Signs a Debian package of the program for the update feed and prints its feed item:
#   scripts/sign-update.sh KEY.pem PACKAGE.deb URL [RELEASE-NOTES-URL]
# or prints the public key to configure as VORLA_UPDATE_PUBLIC_KEY:
#   scripts/sign-update.sh --public-key KEY.pem
# KEY.pem is the Ed25519 private key (openssl genpkey -algorithm ed25519 -out KEY.pem). It is
# the publisher's secret: keep it out of the repository and off build machines.
# The display version and the build version are the two halves of the package's Debian
# version (0.2.0-7: display version 0.2.0, build version 7, the build's VORLA_BUILD_NUMBER).
# What the program could not read in a feed item is refused here, with the rule of the
# configure: a build version is dot-separated numbers of at most 18 digits each (7, 12.3).
set -euo pipefail

usage() {
    echo "usage: $0 KEY.pem PACKAGE.deb URL [RELEASE-NOTES-URL] | --public-key KEY.pem" >&2
    exit 2
}

if [[ "${1:-}" == "--public-key" ]]; then
    [[ $# -eq 2 ]] || usage
    # The raw key is the last 32 bytes of its DER form.
    openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64 -w0
    echo
    exit 0
fi

[[ $# -eq 3 || $# -eq 4 ]] || usage
key=$1 deb=$2 url=$3 notes=${4:-}
for address in "$url" ${notes:+"$notes"}; do
    [[ "$address" == https://* ]] || { echo "$address: the feed takes https addresses only" >&2; exit 2; }
done

package=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
architecture=$(dpkg-deb --field "$deb" Architecture)
display=${version%-*}
build=${version##*-}
refuse() { echo "$deb: $1" >&2; exit 2; }
[[ "$package" == vorla-ai ]] || refuse "the package is $package, not vorla-ai"
[[ "$display" != "$version" ]] || refuse "the version has no build part"
[[ "$build" =~ ^[0-9]{1,18}(\.[0-9]{1,18})*$ ]] ||
    refuse "the build version $build is not dot-separated numbers of at most 18 digits (7, 12.3)"
(( ${#display} <= 64 )) || refuse "the display version $display is longer than 64 characters"
[[ "$architecture" =~ ^[a-z0-9-]+$ ]] || refuse "the architecture $architecture is not a Debian one"
length=$(stat -c %s "$deb")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl pkeyutl -sign -inkey "$key" -rawin -in "$deb" -out "$work/signature"
# Checked with the public half before it is published.
openssl pkey -in "$key" -pubout -out "$work/public.pem"
openssl pkeyutl -verify -pubin -inkey "$work/public.pem" -rawin -in "$deb" \
    -sigfile "$work/signature" >/dev/null
signature=$(base64 -w0 "$work/signature")

xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<<"$1"; }

echo "    <item>"
echo "      <title>Version $(xml "$display")</title>"
echo "      <sparkle:version>$(xml "$build")</sparkle:version>"
echo "      <sparkle:shortVersionString>$(xml "$display")</sparkle:shortVersionString>"
echo "      <vorla:architecture>$(xml "$architecture")</vorla:architecture>"
if [[ -n "$notes" ]]; then
    echo "      <sparkle:releaseNotesLink>$(xml "$notes")</sparkle:releaseNotesLink>"
fi
echo "      <pubDate>$(date -uR)</pubDate>"
echo "      <enclosure url=\"$(xml "$url")\" length=\"$length\""
echo "                 type=\"application/vnd.debian.binary-package\""
echo "                 sparkle:edSignature=\"$signature\"/>"
echo "    </item>"
