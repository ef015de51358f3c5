# Set-up, build and test for CPython 3.10 and 3.11.
#   make demo   builds and installs for one Python and runs the example
#   make test   builds and installs for both Pythons and runs the whole suite

VERSIONS    := 3.10 3.11
DEMO_VERSION ?= 3.11
# Tool versions are pinned in constraints.txt, here and in pip's isolated
# build environments alike.
export PIP_CONSTRAINT := $(CURDIR)/constraints.txt
PIP         := -m pip install -q --disable-pip-version-check
BUILD_DEPS  := scikit-build-core pybind11 cmake ninja setuptools
TEST_DEPS   := pytest

.PHONY: test demo bench clean
.PRECIOUS: .venv-%/ready

test: $(addprefix test-,$(VERSIONS))

# One virtual environment per version; the stand-ins (collection/) and the
# core are installed with pip (real, non-editable installs) and the suite runs
# against the installed modules.
.venv-%/ready: constraints.txt
	@py=$$(scripts/find-python $*) && $$py -m venv --clear .venv-$*
	.venv-$*/bin/python $(PIP) $(BUILD_DEPS) $(TEST_DEPS)
	touch $@

install-%: .venv-%/ready
	.venv-$*/bin/python $(PIP) --no-build-isolation --force-reinstall --no-deps ./collection .

test-%: install-%
	cd tests && ../.venv-$*/bin/python -m pytest -q -p no:cacheprovider

demo: install-$(DEMO_VERSION)
	cd examples && ../.venv-$(DEMO_VERSION)/bin/python demo.py

bench: install-$(DEMO_VERSION)
	for b in bench/*.py; do .venv-$(DEMO_VERSION)/bin/python $$b || exit 1; done

clean:
	rm -rf build .venv-* examples/out
