# Sourced by the demonstration steps: build_demo NAME LIBRARY... compiles
# NAME.c of this folder as C99 against the built libraries into ./NAME.
build_demo() {
  local name=$1
  shift
  cc -std=c99 -O2 -Wall -Wextra -Werror -I"$MIDDLEWARE_TOP/include" \
     -I"$MIDDLEWARE_BUILD/generated/include" "$MIDDLEWARE_TOP/examples/demo/$name.c" \
     -L"$MIDDLEWARE_BUILD" "$@" -Wl,-rpath,"$MIDDLEWARE_BUILD" -o "$name"
}
