# Front door over the CMake presets. `make run` and `make test` work on a
# fresh Debian machine: missing build dependencies are installed with apt.

PRESETS_TESTED := release m32 asan win32 fuzz
JOBS ?= $(shell nproc)

# Debian packages the build, the tests and the report need (clang and its
# runtime libraries for the fuzz target of the description readers).
APT_PACKAGES := cmake ninja-build g++ g++-multilib libgtest-dev googletest \
  libbenchmark-dev libsundials-dev libsuitesparse-dev libtomlplusplus-dev \
  libcli11-dev nlohmann-json3-dev binutils clang-format git \
  g++-mingw-w64-i686 wine wine32:i386 clang libclang-rt-14-dev \
  libboost-dev libopenmpi-dev openmpi-bin libceres-dev \
  python3-dev python3-pybind11 python3-numpy python3-pandas python3-matplotlib \
  python3-pytest python3-setuptools python3-pip python3-venv python3-wheel
# Architectures of the packages above beside the machine's own (wine32:i386,
# which runs the 32-bit Windows tests): apt finds their packages only once
# dpkg knows the architecture.
APT_FOREIGN_ARCHS := i386
# Tools that may come from elsewhere than apt on a developer's machine: asked
# for by command, installed with apt only when the command is missing.
APT_COMMANDS := npm:npm chromium:chromium

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build test run answer clean format python

deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	for pc in $(APT_COMMANDS); do \
	  command -v $${pc%%:*} >/dev/null 2>&1 || missing="$$missing $${pc#*:}"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  for a in $(APT_FOREIGN_ARCHS); do \
	    dpkg --print-foreign-architectures | grep -qx $$a || $(SUDO) dpkg --add-architecture $$a || exit 1; \
	  done; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi
	@if [ -f package-lock.json ] && [ ! -d node_modules ]; then npm ci --no-audit --no-fund; fi
	@cmake/build_sundials.sh

# Configured build folders are kept: make must not delete them as intermediates.
.PRECIOUS: build/%/build.ninja
build/%/build.ninja:
	cmake --preset $*

build-%: build/%/build.ninja
	cmake --build --preset $* -j $(JOBS)

build: deps build-release

test: deps $(addprefix build-,$(PRESETS_TESTED))
	@for p in $(PRESETS_TESTED); do \
	  echo "== ctest --preset $$p"; \
	  ctest --preset $$p -j $(JOBS) || exit 1; \
	done

# The Python module, for the interpreter PYTHON (Debian's by default): in
# build/release/python/ for Debian's, else in a build folder of its own,
# build/python-<interpreter's cache tag>/python/ (the host built for it
# again). The folder to put on PYTHONPATH is printed.
PYTHON ?= /usr/bin/python3
PYTHON_BUILD = $(if $(filter /usr/bin/python3,$(PYTHON)),build/release,build/python-$(shell $(PYTHON) -c 'import sys; print(sys.implementation.cache_tag)'))
python: deps build/release/build.ninja
	@if [ "$(PYTHON_BUILD)" != build/release ]; then \
	  cmake --preset release -B $(PYTHON_BUILD) -DPython_EXECUTABLE=$$(command -v $(PYTHON)) \
	    -DNEROLA_BUILD_BENCH=OFF >/dev/null || exit 1; \
	fi
	cmake --build $(PYTHON_BUILD) -j $(JOBS) --target nerola_python
	@echo "PYTHONPATH=$(PYTHON_BUILD)/python $(PYTHON) ..."

run: build
	@./build/release/bin/nerola run; status=$$?; \
	  echo "Report: file://$(CURDIR)/out/report.html"; exit $$status

# Rewrites the default plant's answer file (tests/answer/default_plant.answer)
# from a fresh run: only for a change of results that is intended.
answer: build
	cmake --build --preset release --target answer

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
