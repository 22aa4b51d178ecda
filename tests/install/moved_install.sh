#!/usr/bin/env bash
# Installs the build tree given as the argument into a temporary prefix, moves the installed
# tree, and checks that the moved executable loads its libraries from beside itself and opens
# the GPU. Prints what failed and exits non-zero on the first failure.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
quorrin=$work/moved/bin/quorrin

runpath=$(readelf -d "$quorrin" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
if [ "$runpath" != '$ORIGIN/../lib' ]; then
  echo "RUNPATH is '$runpath', not '\$ORIGIN/../lib'"; exit 1
fi
loaded=$(ldd "$quorrin")
for library in libwebgpu_wrapper.so libfmt.so libpng16.so libtinyexr.so; do
  if ! grep -q "$library.* => $work/moved/bin/../lib/" <<<"$loaded"; then
    echo "$library is not loaded from the moved tree:"; echo "$loaded"; exit 1
  fi
done

probe=$("$quorrin" --probe)
case "$probe" in
  *"(Vulkan, "*) echo "moved install: $probe" ;;
  *) echo "unexpected probe line: '$probe'"; exit 1 ;;
esac
