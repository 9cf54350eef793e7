# Front door over the CMake presets. `make run` and `make test` work on a
# fresh Debian machine: missing build dependencies are installed with apt.

PRESETS_TESTED := release m32 asan win32 fuzz
JOBS ?= $(shell nproc)

# Debian packages of the main job (`make run`, without the packages they only
# recommend): the compiler and build tools, xz to unpack SUNDIALS' source
# tarball (built with optimisation, below; Debian's libsundials-dev, which
# brings MPI, PETSc and a Fortran compiler, only when the source cannot be
# had), KLU (SuiteSparse), and the readers' and the program's header
# libraries. The report's charting library is kept in third_party/uplot/, so
# the main job needs no npm client (Debian splits it into some 370 packages).
APT_RUN_PACKAGES := cmake ninja-build g++ xz-utils libsuitesparse-dev \
  libtomlplusplus-dev libcli11-dev nlohmann-json3-dev libboost-dev
APT_SUNDIALS_FALLBACK := libsundials-dev
# What the tests add (`make test`): Ceres (`nerola fit`, built only where it
# is found, and its tests), the test frameworks, the 32-bit and
# Windows builds and wine to run the latter, clang for the fuzz target, MPI,
# the Python module and its tests, a locale with decimal commas for the
# readers' tests, the format check; npm (below), whose package of the
# charting library the copy in third_party/uplot/ is checked against.
APT_TEST_PACKAGES := libceres-dev g++-multilib libgtest-dev googletest libbenchmark-dev binutils \
  clang-format git g++-mingw-w64-i686 wine wine32:i386 clang libclang-rt-14-dev \
  libopenmpi-dev openmpi-bin locales \
  python3-dev python3-pybind11 python3-numpy python3-pandas python3-matplotlib \
  python3-pytest python3-setuptools python3-pip python3-venv python3-wheel
# Architectures of the test packages beside the machine's own (wine32:i386,
# which runs the 32-bit Windows tests): apt finds their packages only once
# dpkg knows the architecture.
APT_TEST_FOREIGN_ARCHS := i386
# Tools that may come from elsewhere than apt on a developer's machine: asked
# for by command, installed with apt only when the command is missing.
APT_RUN_COMMANDS :=
APT_TEST_COMMANDS := chromium:chromium npm:npm
# dpkg makes every file it unpacks durable one by one (an fsync each), which
# is most of the install's time for the header libraries' many small files
# (the main job's set on a fresh Debian 12: 42 s, 13 s without). A system
# crash in the middle may leave files of the packages being installed empty,
# to be installed again; `make run APT_DPKG_IO=` keeps dpkg's default.
APT_DPKG_IO ?= --force-unsafe-io

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps deps-run deps-test deps-sundials-fallback build test run answer clean format python \
  refresh-uplot

# Installs with apt what of $(1) (packages) and $(2) (command:package) is
# missing, adding the architectures $(3) first; $(4): more options of
# apt-get install.
define install_deps
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	for pc in $(2); do \
	  command -v $${pc%%:*} >/dev/null 2>&1 || missing="$$missing $${pc#*:}"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  for a in $(3); do \
	    dpkg --print-foreign-architectures | grep -qx $$a || $(SUDO) dpkg --add-architecture $$a || exit 1; \
	  done; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $(4) \
	    $(if $(APT_DPKG_IO),-o DPkg::Options::=$(APT_DPKG_IO)) $$missing; \
	fi
endef

deps-run:
	$(call install_deps,$(APT_RUN_PACKAGES),$(APT_RUN_COMMANDS),,--no-install-recommends)
	@JOBS=$(JOBS) cmake/build_sundials.sh
	@if ! cmake/build_sundials.sh --built; then $(MAKE) --no-print-directory deps-sundials-fallback; fi

deps-sundials-fallback:
	$(call install_deps,$(APT_SUNDIALS_FALLBACK),,,--no-install-recommends)

deps-test: deps-run
	$(call install_deps,$(APT_RUN_PACKAGES) $(APT_TEST_PACKAGES),$(APT_RUN_COMMANDS) $(APT_TEST_COMMANDS),$(APT_TEST_FOREIGN_ARCHS),)
	@if [ ! -d node_modules ]; then npm ci --no-audit --no-fund; fi

deps: deps-test

# Configured build folders are kept: make must not delete them as intermediates.
.PRECIOUS: build/%/build.ninja
build/%/build.ninja:
	cmake --preset $*

# The tests configure again: packages installed since the last configure
# (`make run` before `make test`) turn their test sets on.
build-%: build/%/build.ninja
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

# The main job: `nerola` and the thirteen libraries it loads, nothing else.
build: deps-run build/release/build.ninja
	cmake --build --preset release -j $(JOBS) --target main

test: deps-test $(addprefix build-,$(PRESETS_TESTED))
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
python: deps-test build/release/build.ninja
	@if [ "$(PYTHON_BUILD)" = build/release ]; then cmake --preset release >/dev/null || exit 1; fi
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
answer: deps-run build/release/build.ninja
	cmake --preset release >/dev/null
	cmake --build --preset release --target answer

# Copies the charting library's files the pages inline into third_party/uplot/
# from the npm package package-lock.json pins (after a version change there);
# the test third_party_uplot checks the copy.
refresh-uplot:
	npm ci --no-audit --no-fund
	cmake -DSOURCE_DIR=$(CURDIR) -DREFRESH=ON -P cmake/uplot_copy.cmake

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
