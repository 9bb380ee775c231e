"""Prints the test classes of a unittest script, one a line: the classes
defined in it that have test methods of their own or from a base class
defined beside them. CTest runs each as a test of its own."""

import ast
import sys


def test_classes(path):
    with open(path, encoding="utf-8") as file:
        tree = ast.parse(file.read(), path)
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}

    def has_tests(node, seen=()):
        if any(isinstance(item, ast.FunctionDef) and item.name.startswith("test") for item in node.body):
            return True
        bases = [base.id for base in node.bases if isinstance(base, ast.Name)]
        return any(has_tests(classes[base], seen + (node.name,))
                   for base in bases if base in classes and base not in seen)

    return [name for name, node in classes.items() if has_tests(node)]


if __name__ == "__main__":
    print("\n".join(test_classes(sys.argv[1])))
